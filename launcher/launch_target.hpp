#pragma once
// What the desktop launcher starts: traylink or cfgpush, in the user's
// settings folder. The launcher is installed in lib/vorlo/ and the programs
// in bin/; in a build folder they sit side by side.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlo::launcher {

struct LaunchTarget {
    std::string_view program;        // "traylink" or "cfgpush"
    std::string_view required_file;  // must exist in the folder first; empty: none
    std::string_view display_name;   // the desktop entry's name
    // The program's one argument; empty: none. With one (the report), the
    // launcher waits for the program and opens the file it wrote.
    std::string_view argument = {};
    std::string_view output_file = {};  // in the folder, opened when the program ends with 0
};

// The target for the launcher's one argument ("traylink", "cfgpush",
// "report"); nothing for any other.
std::optional<LaunchTarget> launch_target(std::string_view argument);

// The program beside the launcher when it is there, else in bin/ of the
// installation the launcher belongs to (../../bin from lib/vorlo/).
std::filesystem::path program_path(const std::filesystem::path& launcher, std::string_view program);

// The window text when the required file is missing.
std::string missing_file_text(const LaunchTarget& target, const std::filesystem::path& file);

}  // namespace vorlo::launcher
