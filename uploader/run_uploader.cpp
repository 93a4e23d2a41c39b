/*
 * Takes one upload from the command line to the exit status. Discovery comes first and may block;
 * then the window is made, the settings become a frame, and the opened ports move to a worker
 * thread while this thread runs the window's loop. The threads share a stop flag, the worker's
 * status and a promise that marks its end. A run that cannot upload still enters the loop, so its
 * reason stays readable until the window closes.
 */
#include "uploader/run_uploader.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>
#include <thread>

#include "common/build_info.hpp"
#include "common/console.hpp"
#include "common/program_args.hpp"
#include "platform/clock.hpp"
#include "platform/console_target.hpp"
#include "platform/serial_port.hpp"
#include "platform/stop_request.hpp"
#include "uploader/console_texts.hpp"
#include "uploader/custom_port.hpp"
#include "uploader/exit_status.hpp"
#include "uploader/open_ports.hpp"
#include "uploader/port_discovery.hpp"
#include "uploader/settings_frame.hpp"
#include "uploader/upload_worker.hpp"
#include "uploader/wifi_config.hpp"

namespace vorlo::uploader {
namespace {

constexpr ProgramInfo kProgram{
    "cfgpush",
    "Uploads the Wi-Fi, clock and slideshow settings of wificonfig.ini in the current\n"
    "working directory to the Vorlo USB status display, showing the progress in a window.",
    "Files (working directory): wificonfig.ini, custom_port.txt, vorlo.png.\n"
    "Environment: VORLO_SERIAL_PORTS, VORLO_READ_TIMEOUT_S.\n"
    "More: man cfgpush\n"};

// A run that cannot upload: the reason goes to the console, the status line
// and the log.
void report(UploadNotifications& notifications, const std::string& message) {
    console_line(message);
    notifications.update_label(message);
    notifications.append_text(message);
}

}  // namespace

int run_uploader(int argc, char** argv, const MakeUploadWindow& make_window) {
    if (const auto status = answer_command_line(
            argc, argv, kProgram, {build_version(), build_commit()}, std::cout, std::cerr)) {
        return *status;
    }
    platform::fill_closed_standard_streams();
    platform::prepare_console();
    std::string custom_comm;
    // Without a fixed name custom_comm stays empty, which is what makes getport scan.
    if (auto fixed = read_custom_port(kCustomPortFile)) {
        custom_comm = *fixed;
        console_line(std::string(kCustomPortLine) + custom_comm);
    }
    for (std::string_view line : kBanner) {
        console_line(line);
    }

    auto serial = platform::make_serial_system();
    platform::Clock& clock = platform::system_clock();
    const std::vector<std::string> foundser = getport(*serial, clock, custom_comm);
    // Index 0 is valid because getport returns only lists with at least one name.
    console_line(std::string(custom_comm.empty() ? kFoundPort : kUsingCustomPort) + foundser[0]);

    std::unique_ptr<UploadWindow> window = make_window();
    UploadNotifications& notifications = window->notifications();
    // Ctrl+C or a termination request closes the window like its Close button.
    platform::watch_stop_requests();

    int failure = kExitCompleted;
    std::optional<WifiSettings> settings;
    try {
        settings = read_wifi_settings(kWifiConfigFile);
    } catch (const SettingsError& e) {
        report(notifications, std::string(kSettingsFailed) + e.what() + std::string(kNothingSent));
        failure = kExitBadSettings;
    }

    // The worker's lambda refers to the locals below, so this function must join the thread or end
    // the process before it returns.
    std::thread worker;
    std::atomic<bool> stop{false};
    std::promise<void> finished;
    std::future<void> worker_done = finished.get_future();
    std::atomic<int> worker_status{kExitCompleted};
    if (settings) {
        notifications.update_label(std::string(kStatusScanning));
        notifications.update_progress(30);
        const std::string frame = wifidata(*settings);
        // Only the masked form is printed; the worker gets the real frame.
        console_line(std::string(kWifiDataLine) + masked_wifidata(*settings));

        auto comm_ser = open_ports(*serial, foundser, notifications);
        if (comm_ser.empty()) {
            report(notifications, std::string(kNoPortOpened));
            failure = kExitNoPort;
        } else {
            platform::start_threads_without_stop_requests([&] {
                // The frame is copied and the ports are moved in, because both are locals of a
                // block that ends while the worker may still be running.
                worker = std::thread([&, frame, ports = std::move(comm_ser)]() mutable {
                    const UploadResult result =
                        upload_config(ports, frame, kTotalSteps, notifications, clock, stop);
                    if (result.outcome == UploadResult::Outcome::Failed) {
                        worker_status.store(kExitUploadFailed);
                    } else if (result.outcome == UploadResult::Outcome::Stopped) {
                        worker_status.store(kExitClosedEarly);
                    }
                    // Comes after the status is stored, so once the future is ready worker_status
                    // is final.
                    finished.set_value();
                });
            });
        }
    }

    const int loop_status = window->exec();
    stop.store(true);
    if (worker.joinable()) {
        // A worker that is about to finish gets a moment; one that waits for
        // the device does not hold the program: the system closes the ports
        // and releases their locks as the process ends.
        if (worker_done.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
            // Returning here would destroy a joinable std::thread, which calls std::terminate, and
            // joining could block on the device.
            platform::end_process_now(kExitClosedEarly);
        }
        worker.join();
    }
    // A worker starts only when the settings were read and a port opened, so an early failure and
    // a worker's status never compete. The loop's own status counts only when both are
    // kExitCompleted.
    if (failure != kExitCompleted) {
        return failure;
    }
    if (worker_status.load() != kExitCompleted) {
        return worker_status.load();
    }
    return loop_status;
}

}  // namespace vorlo::uploader
