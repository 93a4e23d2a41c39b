/*
 * Builds the Markdown text of a diagnostics report, one string per section, by running the agent's
 * own readers and measurements and writing down what they return and print. Settings have to be
 * read before ports and sensors, because settings_section fills the AgentConfig whose model, fixed
 * port and disk offsets the later sections use. Work that may hang runs in a BoundedStep that is
 * waited for up to a deadline; the settings and sensor steps keep their data in copies and shared
 * pointers, since a step that misses its deadline goes on running. Failures such as an unreadable
 * file or a port that does not open become lines of text, so that the rest of the report is still
 * made.
 */
#include "agent/report/sections.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "agent/core/resource_path.hpp"
#include "agent/core/settings.hpp"
#include "agent/core/update_notice.hpp"
#include "agent/link/discovery.hpp"
#include "agent/link/handshake.hpp"
#include "agent/measure/frame_rate.hpp"
#include "agent/measure/sensor_loader.hpp"
#include "agent/measure/sweep.hpp"
#include "agent/measure/system_sample.hpp"
#include "agent/report/report_text.hpp"
#include "common/build_info.hpp"
#include "common/protocol.hpp"
#include "common/settings_text.hpp"
#include "common/text.hpp"
#include "common/version.hpp"
#include "platform/clock.hpp"
#include "platform/os_counters.hpp"
#include "platform/settings_file.hpp"
#include "platform/shared_memory.hpp"
#include "platform/user_folders.hpp"
#include "uploader/wifi_config.hpp"

namespace vorlo::agent::report {

namespace {

namespace fs = std::filesystem;

// Highest model number that matching_models tries. Keep it to one digit: ports_section tells one
// model from several by the length of the joined text.
constexpr int kModels = 7;
// Sensors listed with their values; a real tree has a few hundred.
constexpr std::size_t kMaxSensorLines = 400;

std::string yes_no(bool value) {
    return value ? "yes" : "no";
}

std::string or_unknown(const std::string& value) {
    return value.empty() ? "unknown" : value;
}

// Runs `work` as a step of its own, so that its console lines stay apart,
// and waits at most until `deadline`.
StepResult captured(const std::function<std::string()>& work, Deadline deadline) {
    // The step object goes away on return even when the work has not ended, so `work` must own
    // what it touches or refer only to things that outlive it.
    BoundedStep step(work);
    return step.wait_until(deadline);
}

// `what` becomes the subject of the sentence, so it is passed with a capital and without a full
// stop, as in "Loading" or "The sweep".
std::string not_finished(const char* what) {
    return std::string(what) + " did not end within the report's time bound; it was left behind.";
}

// Describes a file by reading it. wifi_file compares the result with the exact word "missing", so
// that text is more than wording and must change in both places.
std::string file_state(const fs::path& path) {
    const auto file = platform::read_settings_file(path);
    switch (file.status) {
        case platform::SettingsFile::Status::Missing:
            return "missing";
        case platform::SettingsFile::Status::Unusable:
            return "there, but cannot be read: " + file.reason;
        case platform::SettingsFile::Status::Read:
            break;
    }
    std::string state = "present, " + std::to_string(file.text.size()) + " bytes";
    // For a cut file the size above counts only the bytes that were read, not the file's full
    // length, which is why this says so.
    if (file.cut) {
        state += " read of a longer file (" + file.reason + ")";
    }
    return state;
}

// One settings file: its state, the start-up reader's lines and the values
// in force. `read` reads the file as start-up does and returns the values in
// force; it runs as a step of its own and owns what it reads into, so that a
// reader left behind writes into nothing that the report still uses.
struct FileRead {
    // Markdown for the file, usable whether or not the reader ended.
    std::string text;
    // Tells the caller whether the reader's values may be taken over; while false, the reader may
    // still be writing to them.
    bool finished = false;
};

// The file is read twice: once here for its state and once by `read` for its values. A missing
// file therefore still goes through the reader, and the report shows the values that start-up
// would end up with.
FileRead settings_file(const fs::path& folder, const char* name,
                       const std::function<std::string()>& read) {
    std::string out = "### " + std::string(name) + "\n\n";
    out += "- File: " + file_state(folder / name) + "\n";
    // Each file gets a fresh bound of its own, so one slow file does not use up the time of the
    // next.
    const StepResult result = captured(read, after(2));
    if (!result.finished) {
        return {out + "- " + not_finished("Reading it") + "\n\n", false};
    }
    out += "- Start-up says:";
    // Printed lines go into a fenced block set off by blank lines; a silent reader gives "Start-up
    // says: nothing" on the same line.
    out += result.lines.empty() ? " nothing\n" : "\n\n" + fenced(result.lines) + "\n";
    out += "- Values in force: " + result.text + "\n\n";
    return {out, true};
}

// The number comes from a settings file and may be anything, so values other than 1 to 3 get a
// name too instead of failing.
std::string rotation_name(int rotation) {
    switch (rotation) {
        case 1:
            return "off";
        case 2:
            return "On (All)";
        case 3:
            return "On (No Gauge)";
        default:
            return "unknown";
    }
}

std::string clientconfig_values(const AgentConfig& config) {
    // The model number may have no row in the table; the name in brackets is then left out and the
    // bare number still shows what was read.
    const ModelRow* row = model_row(config.model);
    return "model " + std::to_string(config.model) +
           (row != nullptr ? " (" + std::string(trim(row->menu_prefix)) + ")" : "") +
           ", disk1_offset " + std::to_string(config.disk1_offset) + ", disk2_offset " +
           std::to_string(config.disk2_offset) + ", gpu1_offset " +
           std::to_string(config.gpu1_offset) + ", gpu2_offset " +
           std::to_string(config.gpu2_offset) + ", synchronous_gpu " +
           (config.synchronous_gpu ? "1" : "0") + ", usb_port " +
           (config.custom_comm.empty() ? std::string("AUTO") : code(config.custom_comm));
}

// Shows each number next to its meaning, so an odd value stays visible: unit 2 with rotation 3
// reads "unit 2 (Fahrenheit), rotation 3 (On (No Gauge))", while unit 9 gets no name at all.
std::string display_values(const DisplayState& display) {
    const int unit = display.currentdisplaytemp.load();
    return "display mode " + std::to_string(display.currentdisplaymode.load()) + ", leading mode " +
           std::to_string(display.currentmode.load()) + ", unit " + std::to_string(unit) +
           (unit == 1   ? " (Celsius)"
            : unit == 2 ? " (Fahrenheit)"
                        : "") +
           ", rotation " + std::to_string(display.currentdisplayrotation.load()) + " (" +
           rotation_name(display.currentdisplayrotation.load()) + ")";
}

// An empty custom_comm is what selects discovery; ports_section makes the same test to decide
// which ports the agent uses.
std::string custom_port_values(const AgentConfig& config) {
    return config.custom_comm.empty()
               ? std::string("no fixed port: automatic discovery")
               : "the fixed port " + code(config.custom_comm) + " (no discovery)";
}

std::string timezone_values(const AgentConfig& config) {
    return "hour offset " + std::to_string(config.mytimezone);
}

// Sets `secret` only when the whole file was read; on the missing and failed paths it keeps the
// value the caller gave it. Unlike the agent's own files, this one is read directly and not as a
// bounded step.
std::string wifi_file(const fs::path& folder, std::string& secret) {
    const fs::path path = folder / uploader::kWifiConfigFile;
    std::string out = "### wificonfig.ini (read by cfgpush)\n\n";
    const std::string state = file_state(path);
    out += "- File: " + state + "\n";
    // Only a missing file ends here. One that is there but unreadable still goes to the reader, so
    // that the reader's own error message is reported as well.
    if (state == "missing") {
        return out + "\n";
    }
    try {
        const uploader::WifiSettings wifi = uploader::read_wifi_settings(path);
        // The password leaves this function only through `secret`; the text gets its length, which
        // is enough to spot an empty or shortened one.
        secret = wifi.password;
        out += "- [wifi] ssid: " + code(wifi.ssid) +
               "; password: " + std::to_string(wifi.password.size()) + " bytes (not shown)\n";
        out += "- [clock_delay] clock_waittime " + code(wifi.clock_waittime) +
               ", slideshow_rotation " + code(wifi.slideshow_rotation) + ", timezone " +
               code(wifi.timezone) + ", random_image " + code(wifi.random_image) +
               ", clock_color " + code(wifi.clock_color) + "\n";
        out += "- [crypto] default_idle_screen " + code(wifi.default_idle_screen) + "\n";
    } catch (const std::exception& e) {
        // The reader's message may quote a line of the file, the password's too.
        out += "- Cannot be read: " + without_quoted(e.what()) +
               " (quoted parts of the message are left out)\n";
    }
    return out + "\n";
}

// Every descriptor of one sensor-tree node and its sub-nodes, with values.
void list_nodes(platform::Hardware& node, int depth, std::string& out, std::size_t& sensor_lines) {
    const int type = node.HardwareType();
    // The type is tested against zero before the cast, since a negative number would turn into a
    // huge index. Types past the table or with an empty name are shown by number, so a new kind of
    // node is still listed.
    const std::string category =
        type >= 0 && static_cast<std::size_t>(type) < openhardwaremonitor_hwtypes.size() &&
                !openhardwaremonitor_hwtypes[static_cast<std::size_t>(type)].empty()
            ? std::string(openhardwaremonitor_hwtypes[static_cast<std::size_t>(type)])
            : "unknown category " + std::to_string(type);
    const auto sensors = node.Sensors();
    // Each level indents by two spaces and a node's sensors by two more: at depth 1 the node
    // starts after two spaces and its sensors after four, which Markdown shows as nested lists.
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "- " + category + " " +
           code(node.Name()) + ": " + std::to_string(sensors.size()) + " sensors\n";
    for (const platform::Sensor* sensor : sensors) {
        // Counting goes on past the limit so that sensors_section can tell how many were left out.
        // The counter is shared by the whole tree, and node lines are written even when their
        // sensors no longer are.
        if (++sensor_lines > kMaxSensorLines) {
            continue;
        }
        const int st = sensor->SensorType();
        const std::string kind =
            st >= 0 && static_cast<std::size_t>(st) < openhardwaremonitor_sensortypes.size() &&
                    !openhardwaremonitor_sensortypes[static_cast<std::size_t>(st)].empty()
                ? std::string(openhardwaremonitor_sensortypes[static_cast<std::size_t>(st)])
                : "type " + std::to_string(st);
        // Read once into a local, so that the test for a reading and the printed number are about
        // the same value.
        const auto value = sensor->Value();
        out += std::string(static_cast<std::size_t>(depth) * 2 + 2, ' ') + "- " + kind + " " +
               code(sensor->Name()) + ": " + (value ? fixed(*value, 1) : "no reading") + "\n";
    }
    for (platform::Hardware* sub : node.SubHardware()) {
        list_nodes(*sub, depth + 1, out, sensor_lines);
    }
}

// Searches depth first and stops at the first hit. A node counts as CPU when its type is 2 or when
// any node above it was one, so a sensor in a sub-node of the CPU is found too.
bool has_cpu_temperature(platform::Hardware& node, bool in_cpu) {
    const bool cpu = in_cpu || node.HardwareType() == 2;
    if (cpu) {
        for (const platform::Sensor* sensor : node.Sensors()) {
            // A matching sensor without a value does not count: the question is whether a
            // temperature can be read, not whether a sensor is listed.
            if (sensor->SensorType() == 4 && sensor->Value()) {
                return true;
            }
        }
    }
    for (platform::Hardware* sub : node.SubHardware()) {
        if (has_cpu_temperature(*sub, cpu)) {
            return true;
        }
    }
    return false;
}

// `unit` is an index from 0 to 3 and is clamped to stay inside the table: 12 with unit 2 gives "12
// MB/s", and a unit of 7 would be shown as GB/s.
std::string rate_text(std::int64_t value, int unit) {
    static const char* const kUnits[] = {"B/s", "kB/s", "MB/s", "GB/s"};
    return std::to_string(value) + " " + kUnits[std::clamp(unit, 0, 3)];
}

}  // namespace

std::string program_section(const platform::SystemIdentity& id) {
    std::string out = "## Program and system\n\n";
    const std::string commit(build_commit());
    out += "- Program: traylink " + std::string(build_version()) +
           (commit.empty() ? "" : " (commit " + commit + ")") + ", release number " +
           std::to_string(version_number) + " (" + progversion + subversion + ")\n";
    out += "- Built with: GCC " + std::string(__VERSION__) + ", C++ " +
           std::to_string(__cplusplus) + ", " + std::to_string(sizeof(void*) * 8) +
           "-bit program\n";
    out += "- System: " + or_unknown(id.system) + " on " + or_unknown(id.architecture) + "\n";
    out += "- Rights: " + id.rights + "\n";
    std::string groups;
    for (const auto& g : id.groups) {
        // The separator goes before every name but the first, which leaves no trailing comma; the
        // other joined lists here work the same way.
        groups += (groups.empty() ? "" : ", ") + g;
    }
    out += "- Groups: " + (groups.empty() ? std::string("none that matter here") : groups) + "\n";
    return out + "\n";
}

// `config` goes in with the caller's values and comes out with those of each file whose reader
// ended in time. Where a reader did not, the earlier values stay and the later sections work with
// them.
std::string settings_section(const fs::path& folder, AgentConfig& config, std::string& secret) {
    std::error_code error;
    // The overload with an error code does not throw; when the working folder cannot be resolved,
    // the path is shown as it was given.
    fs::path shown = fs::absolute(folder, error).lexically_normal();
    if (error) {
        shown = folder;
    } else if (!shown.has_filename() && shown.has_parent_path()) {
        shown = shown.parent_path();  // "/home/u/vorlo/" from "."
    }
    std::string out = "## Settings\n\n";
    out += "- Settings folder (the working folder): " + shown.string() + "\n";
    out += "- The desktop entries use: " + platform::user_settings_folder().string() + "\n";
    out += "- Resource directory (tray image, sensor library): " + resource_directory() + "\n\n";
    // Each reader of the agent's files works on a copy of the values read so
    // far, which takes their place only when it ends in time.
    const auto config_file = [&](const char* name, void (*read)(AgentConfig&, const fs::path&),
                                 std::string (*values)(const AgentConfig&)) {
        // Shared between this function and the step: if the step is left behind, it keeps the copy
        // alive and writes to it without touching `config`.
        auto copy = std::make_shared<AgentConfig>(config);
        const FileRead file = settings_file(folder, name, [copy, folder, read, values] {
            read(*copy, folder);
            return values(*copy);
        });
        if (file.finished) {
            // Taken over only after the step has ended, so nothing writes to the copy while it is
            // being read here.
            config = *copy;
        }
        return file.text;
    };
    out += config_file(clientconfig_path, read_clientconfig, clientconfig_values);
    // The display values are only shown and no later section needs them, so they are not merged
    // into `config` and the finished flag is not looked at.
    auto display = std::make_shared<DisplayState>();
    out += settings_file(folder, writepath, [display, folder] {
               read_display_mode(*display, folder);
               return display_values(*display);
           }).text;
    out += config_file(comm_path, read_custom_port, custom_port_values);
    out += config_file(timezone_path, read_timezone, timezone_values);
    out += wifi_file(folder, secret);
    return out;
}

// Tries the rule of each model in rising order, since one description may satisfy several.
std::string matching_models(std::string_view description) {
    std::string models;
    for (int model = 1; model <= kModels; ++model) {
        if (port_matches(model, description)) {
            models += (models.empty() ? "" : ", ") + std::to_string(model);
        }
    }
    return models;
}

std::string port_probe(platform::SerialSystem& serial, const platform::PortInfo& port,
                       PortAction action) {
    // This test comes before any open, because even a short open could disturb the agent's own
    // connection.
    if (action == PortAction::held) {
        return "- Opens now: not tried: the running agent uses it (held, not asked)\n";
    }
    // Declared outside the try block so that the port stays open for the request; as a local owner
    // it gives the port up on every return below.
    std::unique_ptr<platform::SerialPort> open;
    try {
        open = serial.open(port.name);
    } catch (const platform::SerialError& e) {
        std::string out = "- Opens now: no: " + std::string(e.what()) + "\n";
        // The advice depends on the port and on the kind of failure, and is left out when there is
        // none for that pair.
        const std::string advice = platform::port_open_advice(port, e.kind());
        if (!advice.empty()) {
            out += "- What to do: " + advice + "\n";
        }
        return out;
    }
    std::string out = "- Opens now: yes\n";
    // The open itself was the test. Returning now lets go of the port without a byte written to a
    // device that may be no display.
    if (action == PortAction::open_only) {
        return out + "- Version request: not sent (no model's rule takes this port)\n";
    }
    out += "- Version request " + code(kVersionRequest) + ": ";
    // A monotonic clock keeps the measured time right even when the system time is set during the
    // wait.
    const double start = platform::system_clock().monotonic();
    std::string line;
    try {
        // Write and read share one try block, so a failed write is reported in the same way as a
        // failed read, by its kind.
        open->write(kVersionRequest);
        line = open->read_line();
    } catch (const platform::SerialError& e) {
        using Kind = platform::SerialError::Kind;
        if (e.kind() == Kind::Timeout) {
            return out + "no reply line within " + fixed(open->read_timeout(), 1) +
                   " s (VORLO_READ_TIMEOUT_S): " + e.what() + "\n";
        }
        if (e.kind() == Kind::NonAscii) {
            return out + "an unreadable reply: " + e.what() + "\n";
        }
        return out + "failed: " + e.what() + "\n";
    }
    const double took = platform::system_clock().monotonic() - start;
    // The reply is quoted before it is checked, so that a malformed one can still be seen in the
    // report next to the reason it was turned down.
    out += "reply " + code(line) + " after " + fixed(took, 2) + " s";
    try {
        check_reply_ascii(line);
    } catch (const std::exception& e) {
        return out + ": unreadable (" + e.what() + ")\n";
    }
    const auto reply = parse_version_reply(line);
    if (!reply) {
        return out + ": holds no version (no decimal number in its second \"-\" field)\n";
    }
    // A version outside the range is still printed, as it explains why the agent keeps asking.
    out += ": firmware " + version_text(reply->version) +
           (version_in_range(reply->version) ? "" : " (outside 1.0 to 3.0: the agent asks again)");
    // The label is taken from editioncode in both cases; the words before it tell whether the
    // device sent that code.
    out += ", edition " +
           (reply->has_code ? "code " + std::to_string(reply->editioncode) + ", "
                            : std::string("no code, ")) +
           edition_label(reply->editioncode) + "\n";
    return out;
}

std::string ports_section(platform::SerialSystem& serial, const AgentConfig& config,
                          bool agent_running, Deadline deadline) {
    std::string out = "## Serial ports\n\n";
    std::vector<platform::PortInfo> ports;
    // If listing fails, `ports` stays empty and the section goes on, so a fixed port can still be
    // added and probed below.
    try {
        ports = serial.enumerate();
        out += "- The system lists " + std::to_string(ports.size()) + " port" +
               (ports.size() == 1 ? "" : "s") +
               (std::getenv("VORLO_SERIAL_PORTS") != nullptr ? " (from VORLO_SERIAL_PORTS)" : "") +
               "\n";
    } catch (const std::exception& e) {
        out += "- The port list could not be read: " + std::string(e.what()) + "\n";
    }
    const std::string& fixed_port = config.custom_comm;
    if (!fixed_port.empty()) {
        out += "- Fixed port " + code(fixed_port) + ": the agent uses only it\n";
        if (std::none_of(ports.begin(), ports.end(),
                         [&](const platform::PortInfo& p) { return p.name == fixed_port; })) {
            // A fixed port that the system does not list is added with empty details. It then goes
            // through the same probe, which shows whether it opens all the same.
            ports.push_back({fixed_port, "", "", "", ""});
        }
    }
    if (agent_running) {
        out += "- An agent runs in this session: the ports it uses are not opened\n";
    }
    out += "\n";
    // Pairs the text known beforehand with the running probe. The step is held by pointer, so it
    // stays where it is when the vector grows.
    struct Probe {
        std::string head;
        std::unique_ptr<BoundedStep> step;
    };
    // Two passes: the first starts a probe for every port, the second collects them in the same
    // order. Waiting inside the first loop would run them one after another.
    std::vector<Probe> probes;
    for (const platform::PortInfo& port : ports) {
        const std::string models = matching_models(port.description);
        const bool fixed = port.name == fixed_port;
        // With a fixed port set, only that name counts and the discovery rules are ignored.
        // Without one, the rule of the configured model decides, so with model 3 a port that fits
        // models 1 and 3 is used, and one that fits only model 5 is not.
        const bool used = fixed_port.empty() ? port_matches(config.model, port.description) : fixed;
        std::string head = "### " + code(port.name) + "\n\n";
        head +=
            "- Description: " + (port.description.empty() ? "none" : code(port.description)) + "\n";
        head += "- USB vendor:product: " +
                (port.usb_vendor.empty() && port.usb_product.empty()
                     ? std::string("unknown")
                     : or_unknown(port.usb_vendor) + ":" + or_unknown(port.usb_product)) +
                "\n";
        head += "- Driver: " + or_unknown(port.driver) + "\n";
        head +=
            "- Discovery: " +
            (models.empty() ? std::string("no model's rule takes it")
                            : "the rule of model" + std::string(models.size() > 1 ? "s " : " ") +
                                  models + " takes it") +
            (fixed ? "; it is the fixed port" : "") + "; the agent (model " +
            std::to_string(config.model) + ") " + (used ? "uses it" : "leaves it") + "\n";
        // The order of the tests matters: a port in use by a running agent is held even when a
        // rule takes it. With an agent on model 3, a port that fits only model 5 is still asked,
        // because the agent leaves it alone; a port that fits no rule and is not the fixed one is
        // only opened.
        const PortAction action = agent_running && used        ? PortAction::held
                                  : (fixed || !models.empty()) ? PortAction::ask
                                                               : PortAction::open_only;
        auto step = std::make_unique<BoundedStep>(
            [&serial, port, action] { return port_probe(serial, port, action); });
        probes.push_back({std::move(head), std::move(step)});
    }
    for (Probe& probe : probes) {
        // All waits use the same deadline, so the total time does not grow with the number of
        // ports.
        const StepResult result = probe.step->wait_until(deadline);
        out += probe.head;
        out += result.finished ? result.text
                               : "- Opens now / version request: " +
                                     not_finished("Opening it or waiting for its reply") +
                                     " The port stayed open only for this one request.\n";
        out += "\n";
    }
    return out;
}

std::string sensors_section(const AgentConfig& config, Deadline deadline) {
    std::string out = "## Sensors\n\n";
    // Shared with the loading step, which may still be using the source after this function has
    // given up on it.
    auto chosen = std::make_shared<ChosenSensorSource>(agent_sensor_source(resource_directory()));
    out += "- Source: " + chosen->description + "\n";
    // A shared slot for the result: the step fills the inner pointer, and this function looks at
    // it only once the step has ended.
    auto computer = std::make_shared<std::unique_ptr<platform::Computer>>();
    const StepResult loading = captured(
        [chosen, computer] {
            *computer =
                initialize_openhardwaremonitor(*chosen->source, resource_directory(), nullptr);
            return std::string();
        },
        deadline);
    out += "- Loading (the agent's lines):\n\n" + fenced(loading.lines) + "\n";
    // Has to come before the test of `*computer`, which an unfinished step could be writing at
    // that moment.
    if (!loading.finished) {
        return out + "- " + not_finished("Loading") + "\n\n";
    }
    // The loader has ended but gave no computer; this is a failed load, unlike the timeout above.
    if (!*computer) {
        return out + "- Result: the sensors could not be loaded; the agent ends here with status " +
               std::to_string(kSensorLoadFailedStatus) + "\n\n";
    }
    out += "- Result: loaded\n";
    auto snapshot = std::make_shared<SensorSnapshot>();
    // The tables are sized before the sweep starts, since fetch_temp fills this snapshot.
    make_slot_tables(*snapshot, static_cast<int>(kMaxCoreSlots));
    auto temperature = std::make_shared<std::optional<double>>();
    // Plain copies of the two offsets keep `config` out of the step, which may outlive it.
    const int disk1 = config.disk1_offset;
    const int disk2 = config.disk2_offset;
    // The sweep has the same deadline as loading, so a slow load leaves it less time.
    const StepResult sweep = captured(
        [computer, snapshot, temperature, disk1, disk2] {
            *temperature = fetch_temp(**computer, *snapshot, disk1, disk2);
            return std::string();
        },
        deadline);
    // Past this point the snapshot and the tree are read freely, which is possible only because no
    // step is working on them any more.
    if (!sweep.finished) {
        return out + "- " + not_finished("The sweep") + "\n\n";
    }
    // The work returns an empty string, so text found here comes from the step runner and not from
    // the sweep.
    if (!sweep.text.empty()) {
        out += "- Sweep: " + sweep.text + "\n";
    }
    if (!sweep.lines.empty()) {
        out += "- The sweep's lines:\n\n" + fenced(sweep.lines) + "\n";
    }
    const SensorSnapshot& s = *snapshot;
    bool cpu_temperature = false;
    std::string nodes;
    std::size_t sensor_lines = 0;
    const auto hardware = (*computer)->Hardware();
    for (platform::Hardware* node : hardware) {
        // Once one CPU temperature is found the search is skipped for the remaining nodes, but
        // each of them is still listed.
        cpu_temperature = cpu_temperature || has_cpu_temperature(*node, false);
        list_nodes(*node, 0, nodes, sensor_lines);
    }
    out += "- CPU: " + (s.cpuname.empty() ? std::string("none found") : code(s.cpuname)) +
           "; temperature readable: " + yes_no(cpu_temperature) +
           (temperature->has_value()
                ? ", the sweep's CPU temperature " + fixed(**temperature, 1) + " C"
                : std::string()) +
           "; average clock " + std::to_string(s.backup_cpuclock) + " MHz\n";
    out += "- GPU: " +
           (s.total_gpu > 0 ? std::to_string(s.total_gpu) + " found, the last " + code(s.gpuname) +
                                  ": temperature " + fixed(s.backup_gputemp, 1) + " C, load " +
                                  std::to_string(s.backup_gpuload) + " %, clock " +
                                  fixed(s.backup_gpuclock, 0) + " MHz, memory free " +
                                  fixed(s.gpumem_free, 1) + " %"
                            : std::string("none found")) +
           "\n";
    out += "- Storage: " + std::to_string(s.hddcount) + " found\n";
    const auto disk_line = [&](int n, int offset, const std::string& name, std::int64_t free,
                               std::int64_t read, int read_unit, std::int64_t write,
                               int write_unit) {
        std::string line = "- Disk " + std::to_string(n) + " (disk" + std::to_string(n) +
                           "_offset " + std::to_string(offset) + "): ";
        // Offsets count storage nodes from 0, so with 2 found, 0 and 1 are valid and 2 is not. The
        // snapshot's disk fields are not shown for a bad offset, as no node stands behind them.
        if (offset < 0 || offset >= s.hddcount) {
            return line + "not readable: there is no storage node at that position\n";
        }
        return line + code(name) + ", " + std::to_string(free) + " % free, read " +
               rate_text(read, read_unit) + ", write " + rate_text(write, write_unit) + "\n";
    };
    out += disk_line(1, disk1, s.disk1name, s.disk1free, s.disk1read, s.disk1readunit, s.disk1write,
                     s.disk1writeunit);
    out += disk_line(2, disk2, s.disk2name, s.disk2free, s.disk2read, s.disk2readunit, s.disk2write,
                     s.disk2writeunit);
    out += "\n### Nodes and the values of one sweep\n\n";
    out += nodes.empty() ? std::string("(no nodes)\n") : nodes;
    if (sensor_lines > kMaxSensorLines) {
        out +=
            "\n(" + std::to_string(sensor_lines - kMaxSensorLines) + " more sensors not listed)\n";
    }
    return out + "\n";
}

std::string system_section(const std::string& host_name) {
    std::string out = "## System values of one cycle\n\n";
    auto os = platform::make_os_counters();
    auto& clock = platform::system_clock();
    // One sample for the whole section: sample_network is called on it twice, and the second call
    // needs what the first left behind.
    SystemSample sample;
    read_core_counts(sample, *os);
    out += "- Cores: " + std::to_string(sample.cpucore) + " physical, " +
           std::to_string(sample.cputhread) + " logical\n";
    try {
        read_memory_share(sample, *os);
        const platform::MemoryInfo memory = os->memory();
        // Bytes per GiB as a double, so the division keeps its fraction: 8589934592 bytes print as
        // 8.00.
        constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
        out += "- Memory: " + fixed(static_cast<double>(memory.available) / kGiB, 2) +
               " GiB available of " + fixed(static_cast<double>(memory.total) / kGiB, 2) +
               " GiB (" + fixed(sample.ramusage, 1) + " % free)\n";
    } catch (const std::exception& e) {
        out += "- Memory: cannot be read: " + std::string(e.what()) + "\n";
    }
    std::string first_network_error;
    // First round, for a starting point only: load and transfer rates come from the change between
    // two readings, so this load is thrown away. An error is kept and not reported yet, as the
    // second round may succeed.
    try {
        (void)read_cpu_load(*os);
        sample_network(sample, *os, clock);
    } catch (const std::exception& e) {
        first_network_error = e.what();
    }
    // Sets the interval that both rates are measured over; without it the two readings would lie
    // almost at the same moment.
    clock.sleep(1.0);
    try {
        out += "- CPU load over 1 s: " + fixed(read_cpu_load(*os), 1) + " %\n";
    } catch (const std::exception& e) {
        out += "- CPU load: cannot be read: " + std::string(e.what()) + "\n";
    }
    out += "- Host name: " + or_unknown(host_name) + "\n";
    try {
        std::string addresses;
        for (const auto& a : os->host_ipv4_addresses()) {
            addresses += (addresses.empty() ? "" : ", ") + a;
        }
        out += "- Local IPv4 addresses: " + addresses + "\n";
    } catch (const std::exception& e) {
        out += "- Local IPv4 addresses: none: " + std::string(e.what()) + "\n";
    }
    try {
        sample_network(sample, *os, clock);
        static const char* const kKinds[] = {"none", "Ethernet", "Wi-Fi"};
        out += "- Network the display shows: " +
               std::string(kKinds[std::clamp(sample.networktype, 0, 2)]) + ", address " +
               sample.myip + ", received " + fixed(sample.mb_recv / 100, 2) + " MiB, sent " +
               fixed(sample.mb_sent / 100, 2) + " MiB, " + fixed(sample.dl_rate / 10, 1) +
               " KiB/s down, " + fixed(sample.ul_rate / 10, 1) + " KiB/s up\n";
        std::string names;
        for (const auto& i : os->interfaces()) {
            names += "  - " + code(i.name) + ": received " + std::to_string(i.rx_bytes) +
                     " bytes, sent " + std::to_string(i.tx_bytes) + " bytes\n";
        }
        out += "- Interfaces:\n" + (names.empty() ? std::string("  - none\n") : names);
    } catch (const std::exception& e) {
        // When the second round fails too, the message kept from the first is preferred, being the
        // earlier sign of trouble.
        out += "- Network: cannot be read: " +
               (first_network_error.empty() ? std::string(e.what()) : first_network_error) + "\n";
    }
    return out + "\n";
}

std::string overlay_section() {
    std::string out = "## Frame-rate overlay\n\n";
    auto section = platform::make_shared_memory();
    // A fresh state, so the rate comes from this one read and not from anything the running agent
    // has gathered.
    FrameRateState state;
    const double fps = get_fps(state, *section);
    // Exactly -1 is the mark for no usable section. Any other value means the section was there,
    // even when it gave no frame rate.
    out += "- Shared-memory section RTSSSharedMemoryV2: " +
           std::string(fps == -1 ? "not found or not the overlay's (the overlay is not running)"
                                 : "present") +
           "\n";
    // Only a positive rate gets a decimal and a unit; 0 and negative marks are printed as bare
    // whole numbers.
    out += "- Frame rate read: " + (fps > 0 ? fixed(fps, 1) + " fps" : fixed(fps, 0)) + "\n";
    out += "- The menu would say: " + fps_status_text(fps) + "\n";
    return out + "\n";
}

std::string release_section(int model, double timeout_s) {
    std::string out = "## Release check\n\n";
    const std::string host = release_host();
    // Read only to label where the host came from; the host itself is release_host()'s answer. A
    // variable that is set but empty is labelled as built-in.
    const char* set = std::getenv("TRAYLINK_RELEASE_HOST");
    out += "- Server: " + host +
           (set != nullptr && *set != '\0' ? " (TRAYLINK_RELEASE_HOST)" : " (built-in)") + "\n";
    // Filled in by the callback below, so both may be read only after release_check has returned.
    // If it never fetches, the report says "not asked" and "reached: no".
    bool reached = false;
    std::string asked;
    // The agent's own check runs with a fetch that notes the address and the outcome on the way,
    // so the message is the one the menu would show for the same answer.
    const std::string message = release_check(model, host, [&](const std::string& url) {
        asked = url;
        auto document = fetch_json(url, timeout_s, release_max_body);
        reached = document.has_value();
        return document;
    });
    out += "- Document: " + (asked.empty() ? std::string("not asked") : asked) +
           "; reached: " + yes_no(reached) + "\n";
    out += "- Message in the menu: " + message + "\n";
    return out + "\n";
}

std::string log_section(const fs::path& log_file, std::size_t count) {
    std::string out = "## Agent log\n\n- File: " + log_file.string() + "\n";
    // The log is at most 1 MiB and a line before it turns over.
    const auto file = platform::read_settings_file(log_file, std::size_t{2} << 20);
    if (file.status == platform::SettingsFile::Status::Missing) {
        return out +
               "- Not there: the agent writes it only when it runs without a console "
               "(from the desktop or at login)\n\n";
    }
    if (file.status == platform::SettingsFile::Status::Unusable) {
        return out + "- Cannot be read: " + file.reason + "\n\n";
    }
    std::vector<std::string> lines;
    // A view into file.text, which must outlive the loop; the lines put into the vector are copies
    // of their own.
    std::string_view rest = file.text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        lines.emplace_back(first_line(rest));
        // A final line break leaves `rest` empty and ends the loop, so "a\nb\n" gives two lines
        // and no blank third; a last line without a break is kept too.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    // Compared before subtracting because the sizes are unsigned: 120 lines with a count of 50
    // skip 70, while 30 lines skip none instead of wrapping round.
    const std::size_t skip = lines.size() > count ? lines.size() - count : 0;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(skip));
    // The size is taken after the erase, so a short log states its real number of lines and not
    // the number asked for.
    out += "- Its last " + std::to_string(lines.size()) + " lines:\n\n" + fenced(lines);
    return out + "\n";
}

}  // namespace vorlo::agent::report
