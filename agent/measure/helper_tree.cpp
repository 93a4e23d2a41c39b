/*
 * Runs the sensor library in a child process and presents its answers as a hardware tree. The
 * exchange is one line at a time: the helper reports that it has loaded, gets an "open" line with
 * the enable flags and answers it, then returns one JSON tree for each "tree" request.
 * start_sensor_helper and Open wait through the first start, while Hardware performs the sweeps
 * and also restarts a stopped helper without blocking past the sweep's bound. Failures reach the
 * caller as SensorError, and stop() is the common way to end a helper that can no longer be used.
 */
#include "agent/measure/helper_tree.hpp"

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

namespace vorlo::agent {

namespace {

using platform::ChildProcess;
using platform::SensorError;

std::string seconds_text(double s) {
    std::ostringstream out;
    out << s << " s";
    return out.str();
}

// The failure in a helper's {"error":{"type":T,"message":M}} line as
// "T: M"; empty when the line is not an error line.
std::string error_of(const std::string& line) {
    if (line.rfind("{\"error\"", 0) != 0) {
        return {};
    }
    // Parsing runs with exceptions off, so a broken line yields a non-object value and falls into
    // the general message below instead of throwing.
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("error") || !j["error"].is_object()) {
        return "the sensor helper failed";
    }
    const auto& e = j["error"];
    const auto text = [&e](const char* key) {
        const auto it = e.find(key);
        return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string type = text("type");
    const std::string message = text("message");
    return type.empty() ? message : type + ": " + message;
}

// Turns a failed process start into SensorError, so callers have one exception type to handle for
// a helper that cannot start or answer.
std::unique_ptr<ChildProcess> spawn(const HelperOptions& options,
                                    const std::vector<std::string>& load_args) {
    std::vector<std::string> argv = options.command;
    argv.insert(argv.end(), load_args.begin(), load_args.end());
    try {
        return platform::start_child_process(argv);
    } catch (const platform::ChildProcessError& e) {
        throw SensorError(e.what());
    }
}

platform::Clock& clock_of(const HelperOptions& options) {
    return options.clock != nullptr ? *options.clock : platform::system_clock();
}

}  // namespace

// Gives one option pair per assembly, in list order. An empty folder selects "--name X"; otherwise
// the pair is "--file folder/X.dll".
std::vector<std::string> helper_load_arguments(const std::string& folder) {
    std::vector<std::string> args;
    for (std::string_view name : sensor_assemblies) {
        if (folder.empty()) {
            args.emplace_back("--name");
            args.emplace_back(name);
        } else {
            args.emplace_back("--file");
            args.push_back((std::filesystem::path(folder) / (std::string(name) + ".dll")).string());
        }
    }
    return args;
}

// Takes over a child that has already reported its assemblies as loaded; Open() must follow before
// the first sweep. The time set here starts the restart interval.
HelperComputer::HelperComputer(HelperOptions options, std::vector<std::string> load_args,
                               std::unique_ptr<ChildProcess> child)
    : options_(std::move(options)), load_args_(std::move(load_args)), child_(std::move(child)) {
    started_at_ = clock_of(options_).monotonic();
}

HelperComputer::~HelperComputer() = default;

// The digits are positional, in the order of the list below: motherboard and CPU alone give "open
// 110000". The flags are read at each call, so a restart sends their current values.
std::string HelperComputer::flags() const {
    std::string f = "open ";
    for (bool on : {IsMotherboardEnabled, IsCpuEnabled, IsMemoryEnabled, IsNetworkEnabled,
                    IsGpuEnabled, IsStorageEnabled}) {
        f.push_back(on ? '1' : '0');
    }
    return f + "\n";
}

// Never returns: it drops the child, marks the helper stopped and throws. Clearing tree_requested_
// matters because a new child has not been asked for a tree yet.
void HelperComputer::stop(const std::string& why) {
    child_.reset();
    state_ = State::stopped;
    tree_requested_ = false;
    throw SensorError(why);
}

// Returns the helper's next line, or an empty string when wait_s runs out, leaving the caller to
// decide whether a timeout is fatal. An ended child or an overlong line always stops the helper.
std::string HelperComputer::next_line(double wait_s, const char* waiting_for) {
    std::string line;
    switch (child_->read_line(line, wait_s, options_.max_line_bytes)) {
        case ChildProcess::Read::line:
            break;
        case ChildProcess::Read::timeout:
            return {};
        case ChildProcess::Read::ended:
            // stop() throws, so control does not run on into the next case.
            stop(std::string("the sensor helper ended while ") + waiting_for);
        case ChildProcess::Read::too_long:
            stop("the sensor helper's answer is longer than " +
                 std::to_string(options_.max_line_bytes) + " bytes");
    }
    if (const std::string failure = error_of(line); !failure.empty()) {
        if (state_ == State::ready) {
            // The library failed reading this tree; the helper goes on.
            tree_requested_ = false;
            throw SensorError(failure);
        }
        // Before the ready state an error line means that loading or opening failed, which leaves
        // no library to ask for trees.
        stop(failure);
    }
    return line;
}

// Blocks for up to open_wait_s, unlike restart(), which sends the same flags but leaves the
// answers for Hardware() to collect.
void HelperComputer::Open() {
    if (!child_->write(flags())) {
        stop("the sensor helper ended before Open");
    }
    const std::string line = next_line(options_.open_wait_s, "opening the sensor library");
    if (line.empty()) {
        stop("the sensor library did not open within " + seconds_text(options_.open_wait_s));
    }
    if (line.rfind("{\"opened\"", 0) != 0) {
        stop("unexpected answer to Open from the sensor helper");
    }
    state_ = State::ready;
}

void HelperComputer::restart() {
    // Set before the spawn, so that a start that fails also counts as an attempt and the next one
    // waits for the full interval.
    started_at_ = clock_of(options_).monotonic();
    child_ = spawn(options_, load_args_);
    state_ = State::loading;
    // The helper reads this once it has loaded the assemblies.
    if (!child_->write(flags())) {
        stop("the sensor helper ended at its start");
    }
}

// Does one sweep: restarts the helper if it is stopped and due, finishes its start-up, then asks
// for a tree and reads it. A SensorError means no tree this time; a later call can carry on or
// restart.
std::span<platform::Hardware* const> HelperComputer::Hardware() {
    platform::Clock& clock = clock_of(options_);
    if (state_ == State::stopped) {
        const double since = clock.monotonic() - started_at_;
        // The interval runs from the last start, not from the stop. With 30 s set and 12 s gone
        // the message says 18 s, while a helper that ran for longer than 30 s is restarted at
        // once.
        if (since < options_.restart_interval_s) {
            throw SensorError("the sensor helper is not running; next start in " +
                              seconds_text(options_.restart_interval_s - since));
        }
        try {
            restart();
        } catch (const SensorError&) {
            state_ = State::stopped;
            throw;
        }
    }
    // Every wait of this sweep together stays within the sweep's bound.
    const double deadline = clock.monotonic() + options_.sweep_wait_s;
    const auto left = [&] {
        const double s = deadline - clock.monotonic();
        return s > 0 ? s : 0.0;
    };
    // A restarted helper owes two lines, one for loading and one for opening, and each moves the
    // state one step. The state outlasts a timeout, so a slow start can spread over several
    // sweeps.
    while (state_ == State::loading || state_ == State::opening) {
        const std::string line = next_line(left(), "starting");
        if (line.empty()) {
            // A timeout here ends only this sweep until the load and open waits together have
            // passed since the start; after that the helper is given up.
            if (clock.monotonic() - started_at_ > options_.load_wait_s + options_.open_wait_s) {
                stop("the restarted sensor helper did not open the library in time");
            }
            throw SensorError("the sensor helper is still starting");
        }
        state_ = state_ == State::loading ? State::opening : State::ready;
    }
    if (!tree_requested_) {
        if (!child_->write("tree\n")) {
            stop("the sensor helper ended");
        }
        tree_requested_ = true;
    }
    // Gets only the time the start-up lines left over: with a bound of 5 s and 2 s spent above,
    // the tree has 3 s.
    const std::string line = next_line(left(), "reading the tree");
    if (line.empty()) {
        // A helper that does not answer in time has hung (the library stuck
        // in a driver call): end it rather than wait for it.
        stop("no sensor tree within " + seconds_text(options_.sweep_wait_s));
    }
    tree_requested_ = false;
    std::vector<ReplayTree> series;
    try {
        series = parse_replay(line);
    } catch (const ReplayError& e) {
        stop(std::string("the sensor helper's tree: ") + e.what());
    }
    if (series.size() != 1) {
        stop("the sensor helper sent a series instead of one tree");
    }
    // Keeps the last tree alive for one more sweep and destroys the one before it. A sweep that
    // fails earlier leaves both as they were.
    previous_ = std::move(current_);
    current_ = std::make_unique<ReplayComputer>(std::move(series));
    current_->Open();
    return current_->Hardware();
}

std::string HelperComputer::missing_cpu_temperature_advice() const {
    return "No CPU temperature: the sensor library reads CPU temperatures only when Vorlo Link "
           "runs as administrator and the library's driver loads; see \"The sensor library on "
           "Windows\" in README.md (in the install folder)";
}

// Returns once the library is loaded but not yet opened. On any failure the exception releases the
// child through its unique_ptr; stop() does not apply, as no HelperComputer exists yet.
std::unique_ptr<HelperComputer> start_sensor_helper(const HelperOptions& options,
                                                    const std::vector<std::string>& load_args) {
    auto child = spawn(options, load_args);
    std::string line;
    switch (child->read_line(line, options.load_wait_s, options.max_line_bytes)) {
        case ChildProcess::Read::line:
            break;
        case ChildProcess::Read::timeout:
            throw SensorError("the sensor helper did not answer within " +
                              seconds_text(options.load_wait_s));
        case ChildProcess::Read::ended:
            throw SensorError("the sensor helper ended without an answer");
        case ChildProcess::Read::too_long:
            throw SensorError("the sensor helper's answer is too long");
    }
    if (const std::string failure = error_of(line); !failure.empty()) {
        throw SensorError(failure);
    }
    if (line.rfind("{\"loaded\"", 0) != 0) {
        throw SensorError("unexpected answer from the sensor helper: " + line.substr(0, 200));
    }
    // The options and arguments go along so that restart() can spawn the same command again.
    return std::make_unique<HelperComputer>(options, load_args, std::move(child));
}

std::unique_ptr<platform::Computer> HelperSource::load_plain() {
    return start_sensor_helper(options_, helper_load_arguments(""));
}

// An empty resource_dir becomes the current folder here; passed on empty, it would make
// helper_load_arguments switch to loading by name.
std::unique_ptr<platform::Computer> HelperSource::load_from(const std::string& resource_dir) {
    // Absolute, so the helper finds the files whatever its own folder.
    const std::string folder =
        std::filesystem::absolute(resource_dir.empty() ? std::filesystem::path(".")
                                                       : std::filesystem::path(resource_dir))
            .string();
    return start_sensor_helper(options_, helper_load_arguments(folder));
}

}  // namespace vorlo::agent
