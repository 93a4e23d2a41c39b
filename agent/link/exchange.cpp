#include "agent/link/exchange.hpp"

#include <cstdio>
#include <string>

#include "agent/link/frames.hpp"
#include "agent/link/values.hpp"
#include "common/console.hpp"
#include "common/protocol.hpp"

namespace vorlo::agent {

namespace {

constexpr int kResendAfterRefusals = 3;
constexpr int kResendAfterLines = 3;

bool serves_second_display(int model) {
    return model == 2 || model == 3;
}

// The frames of one cycle: the status frame text is replaced by every device
// step that builds one; the per-core and per-GPU frames are made in device
// 1's step and reused for the later devices.
struct CycleFrames {
    std::string status;
    std::string core;
    std::string gpu;
};

void first_device_step(const ExchangeContext& c, const FrameSources& src, CycleFrames& f) {
    std::string core_entries = build_core_entries(c.snapshot.core_data);
    std::string gpu_entries = build_gpu_entries(c.snapshot.gpu_data);
    clamp_values(c.values, c.sample);
    if (c.hooks.update_frame_rate) {
        take_frame_rate(c.values, c.hooks.update_frame_rate());
    }
    f.status = build_status_frame(src, 0);
    c.clock.sleep(kFirstDevicePause);
    // The menu refresh and the rotation come after the frame was built, so a
    // mode reached by rotation goes out in the next cycle.
    const double check_time = c.clock.wall();
    if (c.hooks.first_device_step) {
        c.hooks.first_device_step(check_time);
    }
    f.core = build_core_frame(core_entries);
    f.gpu = build_gpu_frame(gpu_entries);
}

// Builds the status frame of device `index` into `f.status`; from index 4 on
// nothing is built and the previous step's frame goes out again.
void build_for_index(const ExchangeContext& c, const FrameSources& src, int index, CycleFrames& f) {
    const int model = c.config.model;
    switch (index) {
        case 0:
            first_device_step(c, src, f);
            break;
        case 1:
            if (model == 3) {
                c.display.currentdisplaymode_2.store(2);
            }
            f.status = build_status_frame(src, 1);
            break;
        case 2:
            if (serves_second_display(model)) {
                c.display.currentdisplaymode_2.store(7);
            }
            f.status = build_status_frame(src, 2);
            break;
        case 3:
            if (serves_second_display(model)) {
                c.display.currentdisplaymode_2.store(8);
            }
            f.status = build_status_frame(src, 3);
            break;
        default:
            break;
    }
}

void send_older_frames(const ExchangeContext& c) {
    if (c.values.older_frame.empty()) {
        throw FrameError("the older status frame could not be built");
    }
    for (const auto& port : c.ports) {
        port->write(c.values.older_frame);
        c.clock.sleep(kOlderFramePause);
    }
}

// The whole wait for one acknowledgement is bounded by the port's read timeout
// (VORLO_READ_TIMEOUT_S), measured from the start of the wait: each read is
// bounded on its own, but a device that keeps sending lines that do not
// acknowledge would otherwise hold the worker for ever. The refusal pauses and
// resends happen within the bound.
class AckDeadline {
  public:
    AckDeadline(const platform::SerialPort& port, platform::Clock& clock)
        : port_(port), clock_(clock), deadline_(clock.monotonic() + port.read_timeout()) {}

    // Called for each line that does not end the wait: fails once time is up.
    void check() const {
        if (clock_.monotonic() >= deadline_) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", port_.read_timeout());
            throw platform::SerialError(
                platform::SerialError::Kind::Timeout,
                "no acknowledgement from " + port_.name() + " within " + seconds + " s");
        }
    }

  private:
    const platform::SerialPort& port_;
    platform::Clock& clock_;
    double deadline_;
};

}  // namespace

void status_wait(platform::SerialPort& port, std::string_view frame, platform::Clock& clock) {
    const AckDeadline deadline(port, clock);
    std::string line = port.read_line();
    int count = 0;
    while (!status_acknowledged(line)) {
        deadline.check();
        if (status_refused(line)) {
            clock.sleep(kRefusalPause);
            ++count;
            line = port.read_line();
            if (count == kResendAfterRefusals) {
                console_line("Resending common..");
                port.write(frame);
                count = 0;
            }
        } else {
            // Neither an acknowledgement nor a refusal (an empty line, other
            // text): passed over; the deadline bounds how long this may go on.
            line = port.read_line();
        }
    }
}

void ack_wait(platform::SerialPort& port, std::string_view status_frame, platform::Clock& clock) {
    const AckDeadline deadline(port, clock);
    std::string line = port.read_line();
    int count = 0;
    while (!frame_acknowledged(line)) {
        deadline.check();
        line = port.read_line();
        ++count;
        if (count >= kResendAfterLines) {
            console_line("Resending cpu..");
            port.write(status_frame);
            clock.sleep(kRefusalPause);
        }
    }
}

void send_frames(const ExchangeContext& c) {
    if (c.hwver < kFullFramesVersion) {
        send_older_frames(c);
        return;
    }
    // A fixed port is the only device: the steps of devices 2 to 4 belong to
    // discovered ports.
    const std::size_t devices =
        c.config.custom_comm.empty() ? c.ports.size() : std::min<std::size_t>(c.ports.size(), 1);
    const bool model3 = c.config.model == 3;
    const bool gpu_frame = model3 && c.hwver >= kGpuFrameVersion && c.config.synchronous_gpu;
    const FrameSources src{c.values, c.snapshot, c.sample, c.display, c.config};
    CycleFrames frames;
    for (std::size_t i = 0; i < devices; ++i) {
        platform::SerialPort& port = *c.ports[i];
        if (c.hooks.sample_network) {
            c.hooks.sample_network();
        }
        build_for_index(c, src, static_cast<int>(i), frames);
        port.write(frames.status);
        status_wait(port, frames.status, c.clock);
        if (model3) {
            port.write(frames.core);
            ack_wait(port, frames.status, c.clock);
            if (gpu_frame) {
                port.write(frames.gpu);
                ack_wait(port, frames.status, c.clock);
            }
        }
    }
}

}  // namespace vorlo::agent
