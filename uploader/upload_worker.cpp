/*
 * Sends one settings frame over each serial port in turn and reads lines back until one
 * acknowledges it, reporting to the window and the console on the way. A port that keeps answering
 * without acknowledging holds up those behind it. Stops and port failures leave the loops as
 * exceptions and become an UploadResult; the ports are released before the final status is
 * reported.
 */
#include "uploader/upload_worker.hpp"

#include <algorithm>

#include "common/console.hpp"
#include "common/protocol.hpp"
#include "uploader/console_texts.hpp"

namespace vorlo::uploader {

namespace {

// The reply without its line end.
std::string without_line_end(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// Leaves both loops of upload_config in one jump; it is caught there and does not reach the
// caller.
struct StopRequested {};

std::string read_reply(platform::SerialPort& port, const std::atomic<bool>& stop) {
    if (stop.load()) {
        throw StopRequested{};
    }
    std::string line = without_line_end(port.read_line());
    try {
        check_reply_ascii(line);
    } catch (const NonAsciiReply& e) {
        // Turned into a SerialError with the port's name, so that one handler in upload_config
        // covers bad replies and I/O failures alike.
        throw platform::SerialError(platform::SerialError::Kind::NonAscii,
                                    port.name() + ": " + e.what());
    }
    return line;
}

}  // namespace

int progress_percent(int step, int total_steps) {
    // Truncation can land one below the exact value: 29 of 100 gives 28.999... and so 28.
    // total_steps must not be zero.
    return static_cast<int>(static_cast<double>(step) / static_cast<double>(total_steps) * 100.0);
}

UploadResult upload_config(std::vector<std::unique_ptr<platform::SerialPort>>& comm_ser,
                           const std::string& wifidata, int total_steps,
                           UploadNotifications& communicator, platform::Clock& clock,
                           const std::atomic<bool>& stop) {
    // Not reset between ports: the bar carries on from the previous port and stays at 100 once
    // step reaches total_steps.
    int step = 0;
    UploadResult result;
    try {
        for (auto& ser : comm_ser) {
            ser->write(wifidata);
            std::string data = read_reply(*ser, stop);
            int retrydata = 0;
            while (!settings_acknowledged(data)) {
                console_line(kSending);
                communicator.append_text(std::string(kSending));
                data = read_reply(*ser, stop);
                console_line(std::string(kRecv) + " " + data);
                communicator.append_text(std::string(kRecv) + data);
                ++retrydata;
                // With total_steps at 100, the 101st unacknowledged line triggers a resend and the
                // count starts again from zero.
                if (retrydata > total_steps) {
                    ser->write(wifidata);
                    retrydata = 0;
                }
                clock.sleep(kWaitPause);
                step = std::min(step + 1, total_steps);
                communicator.update_progress(progress_percent(step, total_steps));
                communicator.update_label(std::string(kStatusUploading));
            }
            const std::string ack = std::string(kAckRecv) + ser->name();
            console_line(ack);
            communicator.append_text(ack);
            ser.reset();  // closes the port
        }
    } catch (const StopRequested&) {
        result.outcome = UploadResult::Outcome::Stopped;
    } catch (const platform::SerialError& e) {
        result.outcome = UploadResult::Outcome::Failed;
        result.message = std::string(kUploadFailed) + e.what();
    }
    comm_ser.clear();  // releases every port not yet closed
    switch (result.outcome) {
        case UploadResult::Outcome::Completed:
            communicator.update_progress(100);
            communicator.update_label(std::string(kUploadCompleted));
            communicator.append_text(std::string(kUploadCompleted));
            break;
        case UploadResult::Outcome::Failed:
            console_line(result.message);
            communicator.update_label(result.message);
            communicator.append_text(result.message);
            break;
        case UploadResult::Outcome::Stopped:
            // A stop reports nothing here; the caller learns of it from the outcome.
            break;
    }
    return result;
}

}  // namespace vorlo::uploader
