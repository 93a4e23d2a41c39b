#include "agent/core/worker.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "agent/link/discovery.hpp"
#include "agent/link/handshake.hpp"
#include "agent/link/values.hpp"
#include "common/console.hpp"
#include "platform/clock.hpp"

namespace vorlo::agent {

namespace {

constexpr const char* kInfoAddress = "https://vorlo.example/info";
constexpr const char* kShopAddress = "https://vorlo.example/shop";

long long whole_seconds(double t) {
    return static_cast<long long>(std::floor(t));
}

}  // namespace

int rotatescreen_tft(int mode, int rotation, double hwver) {
    // Worked in long long: a mode read from the file may be the largest int.
    long long candidate = static_cast<long long>(mode) + 1;
    if (rotation == 3 && candidate == 4) {
        candidate = 8;  // "On (No Gauge)" leaves modes 4 to 7 out
    }
    if (candidate > 12) {
        if (hwver >= kUtcVersion) {
            candidate += 1;  // mode 13 is left out
            if (candidate > 14) {
                candidate = 1;
            }
        } else {
            candidate = 1;
        }
    }
    return static_cast<int>(candidate);
}

int rotatescreen_oled(int mode, int rotation) {
    long long candidate = static_cast<long long>(mode) + 1;
    if (rotation == 2 && candidate == 5) {
        candidate = 6;  // "On (All)" leaves mode 5 out
    }
    if (candidate > 9) {
        candidate = 1;
    }
    return static_cast<int>(candidate);
}

Worker::Worker(WorkerContext context) : ctx_(context) {}

void Worker::start() {
    ctx_.steps.load_sensors();
    console_line("Vorlo App is Running...");
    console_line("Do not close this windows.");
    // Appended, not added: GCC 12 reports a false overflow in the inlined
    // copy of a temporary's operator+ at -O3.
    console_line(std::string("For more info visit : ").append(kInfoAddress));
    console_line(std::string("To buy : ").append(kShopAddress));
    ctx_.steps.prepare_tables();
}

bool Worker::connect() {
    ctx_.steps.begin_connection();
    getport(ctx_.config, ctx_.link, ctx_.serial, ctx_.clock);
    ctx_.tray.set_title(discovery_title(ctx_.config, ctx_.link));
    ctx_.clock.sleep(kOpenPause);
    const std::vector<OpenFailure> failures = open_ports(ctx_.link, ctx_.serial);
    if (ctx_.link.comm_ser.empty()) {
        // Nothing to serve: say why, pause, then discovery again (never spin).
        report_open_failures(failures);
        console_line(kNoPortOpened);
        ctx_.clock.sleep(kNoPortPause);
        return false;
    }
    open_failures_.clear();
    return request_version(ctx_.config, ctx_.link, ctx_.tray, ctx_.clock) == HandshakeResult::Known;
}

void Worker::report_open_failures(const std::vector<OpenFailure>& failures) {
    std::vector<std::pair<std::string, platform::SerialError::Kind>> reasons;
    for (const OpenFailure& f : failures) {
        reasons.emplace_back(f.name, f.kind);
        // The same reason again, pass after pass, would only bury it.
        if (std::find(open_failures_.begin(), open_failures_.end(), reasons.back()) ==
            open_failures_.end()) {
            console_line(f.message);
        }
    }
    open_failures_ = std::move(reasons);
}

CycleClock Worker::read_cycle_clock() {
    CycleClock c;
    c.seconds = static_cast<std::time_t>(whole_seconds(ctx_.clock.wall()));
    c.utc = ctx_.link.hwver.load() >= kUtcVersion;
    c.calendar = c.utc ? platform::utc_calendar(c.seconds) : platform::local_calendar(c.seconds);
    return c;
}

bool Worker::cycle() {
    // `at` holds the line of the statement that is running, so that a failure
    // can name where it arrived.
    int at = __LINE__;
    try {
        at = __LINE__, ctx_.steps.begin_cycle();
        try {
            at = __LINE__, ctx_.steps.sweep();
        } catch (...) {
            // A failed sweep keeps the previous values, silently.
        }
        at = __LINE__, ctx_.steps.take_gpu();
        at = __LINE__, ctx_.steps.read_memory();
        try {
            at = __LINE__, ctx_.steps.read_clock_and_load(read_cycle_clock());
        } catch (...) {
            console_line("Error");
            console_line("Unexpected error:");
        }
        at = __LINE__, ctx_.steps.exchange(ctx_.link, [this](double check_time) {
            on_first_device_step(check_time);
        });
    } catch (const std::exception& e) {
        console_line(std::string("Error") + e.what());
        console_line("Process Exception in line " + std::to_string(at) + " " + e.what());
        return false;
    } catch (...) {
        console_line("Errorunknown failure");
        console_line("Process Exception in line " + std::to_string(at) + " unknown failure");
        return false;
    }
    return true;
}

void Worker::on_first_device_step(double check_time) {
    const long long second = whole_seconds(check_time);
    if (second % 2 == 0) {
        ctx_.tray.request_menu_refresh();
    }
    DisplayState& d = ctx_.display;
    const int rotation = d.currentdisplayrotation.load();
    if (rotation <= 1) {
        return;
    }
    // Strictly greater: with 10 s the mode moves at the first check 11 s or
    // more after the whole second of the previous step.
    const double since = check_time - static_cast<double>(recentrotate_.load());
    if (static_cast<long long>(std::trunc(since)) <= d.currentdisplayrotationtime.load()) {
        return;
    }
    const ModelRow* row = model_row(ctx_.config.model);
    const RotationKind kind = row ? row->rotation : RotationKind::None;
    if (kind == RotationKind::Tft) {
        d.currentdisplaymode.store(
            rotatescreen_tft(d.currentdisplaymode.load(), rotation, ctx_.link.hwver.load()));
    } else if (kind == RotationKind::Oled) {
        d.currentdisplaymode.store(rotatescreen_oled(d.currentdisplaymode.load(), rotation));
    }
    recentrotate_.store(second);
}

void Worker::update_periodically_forever() {
    start();
    for (;;) {
        bool connected = false;
        try {
            connected = connect();
        } catch (const std::exception& e) {
            // Nothing in a connection is expected to throw; should it, say so
            // and try again after the discovery pause instead of ending.
            console_line(std::string("Error") + e.what());
            ctx_.clock.sleep(kNoPortPause);
        }
        if (!connected) {
            continue;
        }
        while (cycle()) {
        }
    }
}

void start_update_thread(Worker& worker) {
    std::thread update_thread([&worker] { worker.update_periodically_forever(); });
    update_thread.detach();
}

}  // namespace vorlo::agent
