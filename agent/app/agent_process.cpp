#include "agent/app/agent_process.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "agent/core/rotating_log.hpp"
#include "agent/report/report.hpp"
#include "common/build_info.hpp"
#include "common/console.hpp"
#include "common/program_args.hpp"
#include "platform/console_target.hpp"
#include "platform/single_instance.hpp"
#include "platform/user_folders.hpp"

namespace vorlo::agent {
namespace {

constexpr ProgramInfo kProgram{
    "traylink",
    "Tray agent of the Vorlo USB status display: measures the PC and sends the readings\n"
    "to the display. It reads and writes its files in the current working directory.",
    "Files (working directory): clientconfig.ini, display_mode.txt, custom_port.txt,\n"
    "timezone.txt; cpuicon.ico in the resource directory.\n"
    "Environment: VORLO_SERIAL_PORTS, VORLO_READ_TIMEOUT_S, TRAYLINK_SENSOR_REPLAY,\n"
    "TRAYLINK_SENSOR_DUMP, TRAYLINK_RELEASE_HOST, TRAYLINK_CA_FILE, _MEIPASS2,\n"
    "XDG_RUNTIME_DIR, XDG_STATE_HOME.\n"
    "When standard output is closed or the null device, the lines go to\n"
    "${XDG_STATE_HOME:-~/.local/state}/vorlo/traylink.log.\n"
    "More: man traylink\n",
    "--report [FILE]",
    "  --report [FILE]\n"
    "             write a diagnostics report to FILE (default vorlo-report.txt in the\n"
    "             working folder) and end; it takes at most 20 s\n"};

// The name under which one traylink per user session runs.
constexpr std::string_view kInstanceName = "vorlo-traylink";

// With standard output leading nowhere (a desktop session's autostart), the
// console lines go to a bounded log in the user's state folder. Returns the
// tray's note on where the log is, or nothing when the lines stay on stdout.
// A log that cannot be written is told once, and the agent runs on without.
// A console-less build (Windows' traylinkw.exe, which the desktop entries
// start) always keeps the log, and also writes the lines to standard output
// when it was handed a pipe or a file.
std::string send_lines_to_log_when_unseen() {
    const platform::ConsoleTarget target = platform::stdout_target();
    const bool console_less = platform::console_less_program();
    if (target != platform::ConsoleTarget::none && !console_less) {
        platform::prepare_console();
        return {};
    }
    auto& log = *new RotatingLog(platform::user_state_folder() / "traylink.log");
    if (!log.is_open()) {
        const std::string reason = std::strerror(errno);
        platform::tell_user("Vorlo Link", "Cannot write the log " + log.path().string() + " (" +
                                              reason + "); running without a log");
        return {};
    }
    // Lives until the process ends: every console line goes to the log.
    const bool also_stdout = target == platform::ConsoleTarget::pipe_or_file;
    new ConsoleCapture([&log, also_stdout](std::string_view line) {
        log.write_line(line);
        if (also_stdout) {
            std::string out(line);
            out += '\n';
            std::fwrite(out.data(), 1, out.size(), stdout);
            std::fflush(stdout);
        }
    });
    return "Log: " + log.path().string();
}

// "--report [FILE]": the report's options, or the exit status of a bad
// command line. A FILE that starts with "-" is taken for a mistyped option.
std::optional<int> report_command_line(int argc, char** argv, report::ReportOptions& options) {
    if (argc == 3 && argv[2] != nullptr && argv[2][0] != '\0' && argv[2][0] != '-') {
        options.file = argv[2];
        return std::nullopt;
    }
    if (argc == 2) {
        return std::nullopt;
    }
    std::cerr << kProgram.name << ": unknown argument '"
              << (argc > 3 && argv[3] != nullptr ? argv[3]
                  : argv[2] != nullptr           ? argv[2]
                                                 : "")
              << "'\n"
              << usage_line(kProgram) << "\n";
    std::cerr.flush();
    return 2;
}

}  // namespace

ProcessStart begin_agent_process(int argc, char** argv) {
    ProcessStart start;
    if (argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == "--report") {
        report::ReportOptions options;
        if (const auto status = report_command_line(argc, argv, options)) {
            start.exit_status = *status;
            return start;
        }
        platform::fill_closed_standard_streams();
        report::run_report(options);
    }
    if (const auto status = answer_command_line(
            argc, argv, kProgram, {build_version(), build_commit()}, std::cout, std::cerr)) {
        start.exit_status = *status;
        return start;
    }
    platform::fill_closed_standard_streams();
    start.log_note = send_lines_to_log_when_unseen();

    // Held until the process ends.
    static const std::unique_ptr<platform::InstanceClaim> claim =
        platform::claim_instance(kInstanceName);
    const platform::InstanceClaim& instance = *claim;
    if (instance.state() == platform::InstanceClaim::State::running_elsewhere) {
        console_line(
            "traylink is already running in this session; this one ends without opening a port");
        start.second_instance = true;
        start.exit_status = 0;
        return start;
    }
    if (instance.state() == platform::InstanceClaim::State::unchecked) {
        console_line("Could not check for another traylink (" + instance.detail() +
                     "); starting anyway");
    }
    return start;
}

}  // namespace vorlo::agent
