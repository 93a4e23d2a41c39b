#include "agent/core/settings.hpp"

#include <array>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include "common/console.hpp"
#include "common/ini.hpp"
#include "common/settings_text.hpp"
#include "common/text.hpp"
#include "common/version.hpp"
#include "platform/file_replace.hpp"
#include "platform/settings_file.hpp"

namespace vorlo::agent {

namespace {

constexpr const char* kSection = "client";

// A whole number that fits an int.
std::optional<int> whole_int(std::string_view text) {
    const auto value = parse_whole(text);
    if (!value || *value < std::numeric_limits<int>::min() ||
        *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// Reading of "clientconfig.ini" stops at the first fault; its description is
// what follows "An error occurred: ".
struct ConfigFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

std::string required(const IniFile& ini, const std::string& key) {
    if (!ini.has_section(kSection)) {
        throw ConfigFault(quoted(kSection));
    }
    auto value = ini.get(kSection, key);
    if (!value) {
        throw ConfigFault(quoted(key));
    }
    return *value;
}

int required_whole(const IniFile& ini, const std::string& key) {
    const std::string text = required(ini, key);
    const auto value = whole_int(text);
    if (!value) {
        throw ConfigFault("the value of " + quoted(key) +
                          " is not a whole number: " + quoted(text));
    }
    return *value;
}

constexpr const char* kErrorLine = "An error occurred: ";

// The one-line files are read no further than this; a longer first line is
// never a valid value.
constexpr std::size_t kLineFileLimit = 64 * 1024;

// "clientconfig.ini" as an INI file; a missing file reads as an empty one.
IniFile read_ini(const std::filesystem::path& path) {
    const auto file = platform::read_settings_file(path);
    if (file.status == platform::SettingsFile::Status::Unusable || file.cut) {
        throw ConfigFault(path.string() + ": cannot read: " + file.reason);
    }
    return IniFile::parse(file.text, path.string());
}

// A one-line file. A missing one is silent; one that exists but cannot be
// read is reported like a bad clientconfig.ini.
platform::SettingsFile read_line_file(const std::filesystem::path& path) {
    auto file = platform::read_settings_file(path, kLineFileLimit);
    if (file.status == platform::SettingsFile::Status::Unusable) {
        console_line(kErrorLine + path.string() + ": cannot read: " + file.reason);
    }
    return file;
}

bool was_read(const platform::SettingsFile& file) {
    return file.status == platform::SettingsFile::Status::Read;
}

// The saved fields of "display_mode.txt" with the widest value that their
// frame field holds: both modes have two characters, the unit one; the
// rotation setting is in no frame.
struct SavedField {
    std::atomic<int> DisplayState::*field;
    int max;
};
constexpr std::array<SavedField, 4> kSavedFields{{
    {&DisplayState::currentdisplaymode, 99},
    {&DisplayState::currentmode, 99},
    {&DisplayState::currentdisplaytemp, 9},
    {&DisplayState::currentdisplayrotation, std::numeric_limits<int>::max()},
}};

// The hour offset has three characters in the status frame; the zones of the
// world lie from -12 to +14 hours.
constexpr int kMinTimezone = -12;
constexpr int kMaxTimezone = 14;

}  // namespace

void read_clientconfig(AgentConfig& config, const std::filesystem::path& folder) {
    try {
        const IniFile ini = read_ini(folder / clientconfig_path);
        const int model = required_whole(ini, "model");
        if (!model_row(model)) {
            throw ConfigFault("the value of 'model' must be a whole number from 1 to 7, not " +
                              std::to_string(model));
        }
        config.model = model;
        config.disk1_offset = required_whole(ini, "disk1_offset");
        config.disk2_offset = required_whole(ini, "disk2_offset");
        config.gpu1_offset = required_whole(ini, "gpu1_offset");
        config.gpu2_offset = required_whole(ini, "gpu2_offset");
        if (required_whole(ini, "synchronous_gpu") != 1) {
            config.synchronous_gpu = false;
            console_line("Synchronous GPU sending is disabled.");
        }
        std::string port = required(ini, "usb_port");
        config.custom_comm = port == "AUTO" ? std::string() : std::move(port);
    } catch (const std::exception& e) {
        // IniError (file not parseable) and ConfigFault alike.
        console_line(kErrorLine + std::string(e.what()));
    }
}

void read_display_mode(DisplayState& state, const std::filesystem::path& folder) {
    const auto file = read_line_file(folder / writepath);
    if (file.status == platform::SettingsFile::Status::Missing) {
        return;
    }
    if (was_read(file)) {
        std::string_view rest = first_line(file.text);
        for (const SavedField& saved : kSavedFields) {
            const std::size_t dash = rest.find('-');
            const auto value = whole_int(rest.substr(0, dash));
            // A value wider than its frame field would shift every field after it.
            if (!value || *value > saved.max) {
                break;
            }
            (state.*saved.field).store(*value);
            if (dash == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(dash + 1);
        }
    }
    console_line("Current Mode : " + std::to_string(state.currentdisplaymode.load()) + "," +
                 std::to_string(state.currentmode.load()));
}

void read_custom_port(AgentConfig& config, const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / comm_path;
    const auto file = read_line_file(path);
    if (!was_read(file)) {
        return;  // the value from clientconfig.ini stays
    }
    CustomPort port = custom_port_from_text(file.text);
    if (!port.fault.empty()) {
        config.custom_comm.clear();
        console_line(kErrorLine + path.string() + ": " + port.fault +
                     "; using automatic discovery");
        return;
    }
    config.custom_comm = std::move(port.name);
    console_line("Custom COM Port : " + config.custom_comm);
}

void read_timezone(AgentConfig& config, const std::filesystem::path& folder) {
    const auto file = read_line_file(folder / timezone_path);
    if (!was_read(file)) {
        return;
    }
    const auto hours = whole_int(first_line(file.text));
    if (!hours) {
        // The file holds no usable offset: say so and keep the one we have.
        console_line(std::string(timezone_path) +
                     " does not hold a whole number of hours; the offset stays " +
                     std::to_string(config.mytimezone));
        return;
    }
    if (*hours < kMinTimezone || *hours > kMaxTimezone) {
        console_line(std::string(timezone_path) + " holds " + std::to_string(*hours) +
                     " hours, outside -12 to +14; the offset stays " +
                     std::to_string(config.mytimezone));
        return;
    }
    config.mytimezone = *hours;
    console_line("TimeZone : " + std::to_string(config.mytimezone));
}

std::string display_mode_line(const DisplayState& state) {
    return std::to_string(state.currentdisplaymode.load()) + "-" +
           std::to_string(state.currentmode.load()) + "-" +
           std::to_string(state.currentdisplaytemp.load()) + "-" +
           std::to_string(state.currentdisplayrotation.load());
}

void updateFile(const DisplayState& state, const std::filesystem::path& folder) {
    updateFile(state, folder, [](const std::filesystem::path& path, std::string_view content) {
        return platform::replace_file(path, content);
    });
}

void updateFile(const DisplayState& state, const std::filesystem::path& folder,
                const FileReplacer& replace) {
    const std::filesystem::path path = folder / writepath;
    if (platform::settings_file_read_only(path)) {
        // The user's choice: leave the file alone and say so once per file.
        static std::mutex mutex;
        static std::set<std::string> told;
        const std::lock_guard lock(mutex);
        if (told.insert(path.string()).second) {
            console_line(path.string() + " is read-only; display choices are not saved");
        }
        return;
    }
    // Any other failure is said once per run of failures (a scanner that
    // keeps the file, a full disk, a folder that went away); the values in
    // memory stay.
    static std::mutex mutex;
    static std::set<std::string> failing;
    const bool saved = replace(path, display_mode_line(state));
    const std::lock_guard lock(mutex);
    if (saved) {
        failing.erase(path.string());
    } else if (failing.insert(path.string()).second) {
        console_line(path.string() + " could not be written; display choices are not saved");
    }
}

}  // namespace vorlo::agent
