#include "agent/core/settings.hpp"

#include <array>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>

#include "common/console.hpp"
#include "common/ini.hpp"
#include "common/text.hpp"
#include "common/version.hpp"
#include "platform/file_replace.hpp"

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

// The first line of a text file, without its line terminator; nothing when
// the file does not exist or cannot be read.
std::optional<std::string> first_line(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace

void read_clientconfig(AgentConfig& config, const std::filesystem::path& folder) {
    try {
        const IniFile ini = IniFile::read(folder / clientconfig_path);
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
        console_line(std::string("An error occurred: ") + e.what());
    }
}

void read_display_mode(DisplayState& state, const std::filesystem::path& folder) {
    const auto line = first_line(folder / writepath);
    if (!line) {
        return;
    }
    std::array<std::atomic<int>*, 4> fields{&state.currentdisplaymode, &state.currentmode,
                                            &state.currentdisplaytemp,
                                            &state.currentdisplayrotation};
    std::string_view rest = *line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t dash = rest.find('-');
        const std::string_view field = rest.substr(0, dash);
        const auto value = whole_int(field);
        if (!value) {
            break;
        }
        fields[i]->store(*value);
        if (dash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dash + 1);
    }
    console_line("Current Mode : " + std::to_string(state.currentdisplaymode.load()) + "," +
                 std::to_string(state.currentmode.load()));
}

void read_custom_port(AgentConfig& config, const std::filesystem::path& folder) {
    const auto line = first_line(folder / comm_path);
    if (!line) {
        return;
    }
    config.custom_comm = std::string(trim(*line));
    console_line("Custom COM Port : " + config.custom_comm);
}

void read_timezone(AgentConfig& config, const std::filesystem::path& folder) {
    const auto line = first_line(folder / timezone_path);
    if (!line) {
        return;
    }
    const auto hours = whole_int(*line);
    if (!hours) {
        // The file holds no usable offset: say so and keep the one we have.
        console_line(std::string(timezone_path) +
                     " does not hold a whole number of hours; the offset stays " +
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
    // A failed save is not reported; the values in memory stay.
    (void)platform::replace_file(folder / writepath, display_mode_line(state));
}

}  // namespace vorlo::agent
