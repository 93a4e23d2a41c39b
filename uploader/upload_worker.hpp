#pragma once
// The upload worker: writes the settings frame to each open port in turn and
// waits on it for the device's "ACKCONFIG".
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/serial_port.hpp"
#include "uploader/upload_notifications.hpp"

namespace vorlo::uploader {

inline constexpr int kTotalSteps = 100;    // progress scale and resend threshold
inline constexpr double kWaitPause = 0.3;  // seconds after each line while waiting

struct UploadResult {
    enum class Outcome {
        Completed,  // every port acknowledged
        Failed,     // a port failed (hang-up, I/O error, non-ASCII reply, timeout)
        Stopped,    // asked to stop before the end
    };
    Outcome outcome = Outcome::Completed;
    std::string message;  // why, for Failed
};

// `upload_config`. Takes the open ports in order (`comm_ser`) and owns them from
// here: each is closed right after its acknowledgement, and on failure or stop
// every remaining one is closed at once. Reports through `communicator` only
// (and the console). `stop` is checked before every read; a read already
// waiting ends with the port's read timeout.
UploadResult upload_config(std::vector<std::unique_ptr<platform::SerialPort>>& comm_ser,
                           const std::string& wifidata, int total_steps,
                           UploadNotifications& communicator, platform::Clock& clock,
                           const std::atomic<bool>& stop);

// Progress percentage for `step` of `total_steps`: the quotient times 100 in
// floating point, truncated.
int progress_percent(int step, int total_steps);

}  // namespace vorlo::uploader
