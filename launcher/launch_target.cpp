/*
 * Turns the launcher's argument into a fixed description of what to start, finds that program's
 * file, and words the message for an absent settings file. The result of launch_target feeds the
 * other two functions: its program name goes to program_path, its texts to missing_file_text.
 * Nothing is kept between calls.
 */
#include "launcher/launch_target.hpp"

#include <system_error>

namespace vorlo::launcher {

std::optional<LaunchTarget> launch_target(std::string_view argument) {
    if (argument == "traylink") {
        return LaunchTarget{"traylink", "", "Vorlo Link"};
    }
    if (argument == "cfgpush") {
        return LaunchTarget{"cfgpush", "wificonfig.ini", "Vorlo Settings Upload"};
    }
    if (argument == "report") {
        return LaunchTarget{"traylink", "", "Vorlo Diagnostics", "--report", "vorlo-report.txt"};
    }
    return std::nullopt;
}

std::filesystem::path program_path(const std::filesystem::path& launcher,
                                   std::string_view program) {
    const std::filesystem::path folder = launcher.parent_path();
    const std::filesystem::path beside = folder / program;
    std::error_code error;
    // With the error_code, a path that cannot be examined counts as absent instead of throwing.
    if (std::filesystem::is_regular_file(beside, error)) {
        return beside;
    }
    // For a launcher in /usr/lib/vorlo, traylink gives /usr/bin/traylink.
    return (folder / ".." / ".." / "bin" / program).lexically_normal();
}

std::string missing_file_text(const LaunchTarget& target, const std::filesystem::path& file) {
    return std::string(target.display_name) + " reads the display's Wi-Fi, clock and slideshow " +
           "settings from\n\n" + file.string() + "\n\nThis file does not exist yet. Put your " +
           std::string(target.required_file) + " there (its sections are described in \"man " +
           std::string(target.program) + "\") and start " + std::string(target.display_name) +
           " again.";
}

}  // namespace vorlo::launcher
