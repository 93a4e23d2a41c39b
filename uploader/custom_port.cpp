/*
 * Reads the custom port file through the platform layer and has its text parsed into a name. Each
 * failure ends in nullopt; a missing file does so silently, the others print their reason first.
 */
#include "uploader/custom_port.hpp"

#include "common/console.hpp"
#include "common/settings_text.hpp"
#include "platform/settings_file.hpp"

namespace vorlo::uploader {

namespace {

// The file is read no further than this; the name is on its first line.
constexpr std::size_t kLimit = 64 * 1024;

}  // namespace

std::optional<std::string> read_custom_port(const std::filesystem::path& path) {
    const auto file = platform::read_settings_file(path, kLimit);
    switch (file.status) {
        case platform::SettingsFile::Status::Missing:
            return std::nullopt;
        case platform::SettingsFile::Status::Unusable:
            console_line(path.string() + ": cannot read: " + file.reason +
                         "; using automatic discovery");
            return std::nullopt;
        case platform::SettingsFile::Status::Read:
            break;
    }
    CustomPort port = custom_port_from_text(file.text);
    if (!port.fault.empty()) {
        console_line(path.string() + ": " + port.fault + "; using automatic discovery");
        return std::nullopt;
    }
    // An empty name is returned as a value, distinct from nullopt. The move is explicit because a
    // member is not moved implicitly on return.
    return std::move(port.name);
}

}  // namespace vorlo::uploader
