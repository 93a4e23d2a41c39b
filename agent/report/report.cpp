#include "agent/report/report.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <system_error>

#include "agent/report/bounded_step.hpp"
#include "agent/report/report_text.hpp"
#include "agent/report/sections.hpp"
#include "common/build_info.hpp"
#include "platform/clock.hpp"
#include "platform/console_target.hpp"
#include "platform/diagnostics.hpp"
#include "platform/serial_port.hpp"
#include "platform/single_instance.hpp"
#include "platform/user_folders.hpp"

namespace vorlo::agent::report {

namespace {

namespace fs = std::filesystem;

// The name under which one agent per session runs (agent/app).
constexpr std::string_view kInstanceName = "vorlo-traylink";

// Each step's share of the bound, from the start.
constexpr double kIdentityShare = 2.0;
constexpr double kSettingsShare = 3.0;
constexpr double kPortsMargin = 1.0;    // the port probes end this much before the bound
constexpr double kReleaseMargin = 3.0;  // the release fetch's own timeout ends before the bound

std::string utc_now() {
    const auto t = static_cast<std::time_t>(platform::system_clock().wall());
    const std::tm tm = platform::utc_calendar(t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buf;
}

// Whether an agent runs in this session: its claim is held. The claim made
// here to find out is dropped at once, so an agent can start meanwhile.
std::string agent_state(bool& running) {
    const auto claim = platform::claim_instance(kInstanceName);
    switch (claim->state()) {
        case platform::InstanceClaim::State::running_elsewhere:
            running = true;
            return "yes: its ports are reported as held and are not asked";
        case platform::InstanceClaim::State::first:
            running = false;
            return "no";
        case platform::InstanceClaim::State::unchecked:
            break;
    }
    running = false;
    return "cannot be told (" + claim->detail() + ")";
}

// A step's text, with its console lines and a note when it ran out.
std::string step_text(const StepResult& result, const char* title) {
    if (!result.finished) {
        std::string out = std::string("## ") + title + "\n\n- This step did not end within the " +
                          "report's time bound; it was left behind.\n";
        if (!result.lines.empty()) {
            out += "- Its lines so far:\n\n" + fenced(result.lines);
        }
        return out + "\n";
    }
    std::string out = result.text;
    if (!result.lines.empty()) {
        out += "- The agent's lines in this step:\n\n" + fenced(result.lines) + "\n";
    }
    return out;
}

}  // namespace

std::string make_report(const ReportOptions& options) {
    const Deadline start = after(0);
    const Deadline end = after(options.bound_s);
    const StepLineRouter router;
    // The system's answers can wait on name services (groups, host name).
    auto asked = std::make_shared<platform::SystemIdentity>();
    BoundedStep identity([asked] {
        *asked = platform::system_identity();
        return std::string();
    });
    platform::SystemIdentity id;
    if (identity.wait_until(after(kIdentityShare)).finished) {
        id = *asked;
    } else {
        id.rights = "not told within " + fixed(kIdentityShare, 0) + " s";
    }

    // Settings first: the other steps need the model, the disks and the port.
    auto config = std::make_shared<AgentConfig>();
    auto secret = std::make_shared<std::string>();
    const fs::path folder = options.folder;
    BoundedStep settings(
        [config, secret, folder] { return settings_section(folder, *config, *secret); });
    StepResult settings_result = settings.wait_until(after(kSettingsShare));
    const AgentConfig chosen = settings_result.finished ? *config : AgentConfig{};

    bool running = false;
    const std::string agent = agent_state(running);

    // The rest side by side. The serial facility lives until the process
    // ends: a probe left behind may still use it.
    platform::SerialSystem& serial = *platform::make_serial_system().release();
    const Deadline ports_end =
        end - std::chrono::milliseconds(static_cast<int>(kPortsMargin * 1000));
    BoundedStep ports([&serial, chosen, running, ports_end] {
        return ports_section(serial, chosen, running, ports_end);
    });
    BoundedStep sensors([chosen, end] { return sensors_section(chosen, end); });
    const std::string host_name = id.host_name;
    BoundedStep system([host_name] { return system_section(host_name); });
    BoundedStep overlay([] { return overlay_section(); });
    const double release_timeout = std::max(1.0, options.bound_s - kReleaseMargin);
    const int model = chosen.model;
    BoundedStep release(
        [model, release_timeout] { return release_section(model, release_timeout); });

    std::string text = "# Vorlo diagnostics report\n\n";
    text += "Made by traylink " + std::string(build_version()) + " on " + utc_now() +
            ". Attach this file to your bug report; the Wi-Fi password is not in it.\n\n";
    text += program_section(id);
    text += step_text(settings_result, "Settings");
    text += "## Agent\n\n- Running in this session: " + agent + "\n\n";
    text += step_text(ports.wait_until(end), "Serial ports");
    text += step_text(sensors.wait_until(end), "Sensors");
    text += step_text(system.wait_until(end), "System values of one cycle");
    text += step_text(overlay.wait_until(end), "Frame-rate overlay");
    text += step_text(release.wait_until(end), "Release check");
    text += log_section(platform::user_state_folder() / "traylink.log");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    text += "---\nGathered in " + fixed(took.count(), 1) + " s (bound " +
            fixed(options.bound_s, 0) + " s).\n";
    // Whatever a step may have quoted, the password stays out. A settings step
    // left behind may still be writing what it reads: only one that ended is read.
    return hide(std::move(text), settings_result.finished ? *secret : std::string());
}

int write_report(const ReportOptions& options, std::ostream& out, std::ostream& err) {
    std::error_code error;
    const fs::path target = fs::absolute(options.file, error);
    const std::string shown = (error ? options.file : target.lexically_normal()).string();
    const auto cannot = [&](const std::string& why) {
        err << "Cannot write the report to " << shown << ": " << why << "\n";
        err.flush();
        return 1;
    };
    // Refused before the report is made, when the system already says so.
    if (fs::is_directory(options.file, error)) {
        return cannot("it is a folder");
    }
    const fs::path parent = target.parent_path();
    if (!parent.empty() && !fs::is_directory(parent, error)) {
        return cannot("the folder " + parent.string() + " does not exist");
    }
    // Appending changes nothing in a file that is there, and tells whether
    // it can be written at all before the report is made.
    std::FILE* probe = std::fopen(options.file.string().c_str(), "ab");
    if (probe == nullptr) {
        return cannot(std::strerror(errno));
    }
    std::fclose(probe);
    out << "Making the diagnostics report (at most " << fixed(options.bound_s + 1, 0) << " s)...\n";
    out.flush();
    const std::string text = make_report(options);
    std::FILE* file = std::fopen(options.file.string().c_str(), "wb");
    if (file == nullptr) {
        return cannot(std::strerror(errno));
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int saved = errno;
    if (std::fclose(file) != 0 || !written) {
        return cannot(std::strerror(written ? errno : saved));
    }
    out << "Diagnostics report written to " << shown << "\n";
    out.flush();
    return 0;
}

void run_report(const ReportOptions& options) {
    const int status = write_report(options, std::cout, std::cout);
    std::cout.flush();
    // Steps left behind still run (a probe waiting on a silent port, a fetch):
    // the process ends at once, without the system's and the run-time's
    // clean-up, which would free what those threads still use.
    platform::end_process_now(status);
}

}  // namespace vorlo::agent::report
