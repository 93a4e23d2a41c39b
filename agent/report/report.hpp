#pragma once
// traylink --report [FILE]: the diagnostics report a user attaches to a bug.
// It reads what the agent would read at start-up and in one cycle, asks every
// display port once for its firmware version, and writes it all as Markdown.
// It changes no settings file and ends within a fixed time whatever the
// system does: every step runs bounded (bounded_step.hpp), and a step that
// runs out is named in the report.
#include <filesystem>
#include <iosfwd>
#include <string>

namespace vorlo::agent::report {

// The report's file when none is given, in the settings folder.
inline constexpr const char* default_report_file = "vorlo-report.txt";

// The bound on gathering (the whole run, writing included, stays within 20 s).
inline constexpr double gather_bound_s = 14.0;

struct ReportOptions {
    std::filesystem::path file = default_report_file;
    std::filesystem::path folder = ".";  // the settings (working) folder
    double bound_s = gather_bound_s;
};

// The report's Markdown. Steps still running at the end are left behind: the
// caller ends the process soon after (run_report does).
std::string make_report(const ReportOptions& options);

// Makes the report and writes it to options.file. Prints where it went and
// returns 0, or prints one line on `err` and returns 1 when the file cannot
// be written.
int write_report(const ReportOptions& options, std::ostream& out, std::ostream& err);

// The program's --report: writes the report and ends the process with
// write_report's status, without waiting for steps left behind.
[[noreturn]] void run_report(const ReportOptions& options);

}  // namespace vorlo::agent::report
