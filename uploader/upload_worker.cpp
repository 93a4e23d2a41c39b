#include "uploader/upload_worker.hpp"

#include <algorithm>

#include "common/console.hpp"
#include "common/protocol.hpp"
#include "uploader/console_texts.hpp"

namespace vorlo::uploader {

namespace {

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The reply without its line end.
std::string without_line_end(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

struct StopRequested {};

std::string read_reply(platform::SerialPort& port, const std::atomic<bool>& stop) {
    if (stop.load()) {
        throw StopRequested{};
    }
    std::string line = without_line_end(port.read_line());
    try {
        check_reply_ascii(line);
    } catch (const NonAsciiReply& e) {
        throw platform::SerialError(platform::SerialError::Kind::NonAscii,
                                    port.name() + ": " + e.what());
    }
    return line;
}

}  // namespace

int progress_percent(int step, int total_steps) {
    return static_cast<int>(static_cast<double>(step) / static_cast<double>(total_steps) * 100.0);
}

UploadResult upload_config(std::vector<std::unique_ptr<platform::SerialPort>>& comm_ser,
                           const std::string& wifidata, int total_steps, Communicate& communicator,
                           platform::Clock& clock, const std::atomic<bool>& stop) {
    int step = 0;
    UploadResult result;
    try {
        for (auto& ser : comm_ser) {
            ser->write(wifidata);
            std::string data = read_reply(*ser, stop);
            int retrydata = 0;
            while (!settings_acknowledged(data)) {
                console_line(kSending);
                emit communicator.append_text(qtext(kSending));
                data = read_reply(*ser, stop);
                console_line(std::string(kRecv) + " " + data);
                emit communicator.append_text(qtext(std::string(kRecv) + data));
                ++retrydata;
                if (retrydata > total_steps) {
                    ser->write(wifidata);
                    retrydata = 0;
                }
                clock.sleep(kWaitPause);
                step = std::min(step + 1, total_steps);
                emit communicator.update_progress(progress_percent(step, total_steps));
                emit communicator.update_label(qtext(kStatusUploading));
            }
            const std::string ack = std::string(kAckRecv) + ser->name();
            console_line(ack);
            emit communicator.append_text(qtext(ack));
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
            emit communicator.update_progress(100);
            emit communicator.update_label(qtext(kUploadCompleted));
            emit communicator.append_text(qtext(kUploadCompleted));
            break;
        case UploadResult::Outcome::Failed:
            console_line(result.message);
            emit communicator.update_label(qtext(result.message));
            emit communicator.append_text(qtext(result.message));
            break;
        case UploadResult::Outcome::Stopped:
            break;
    }
    return result;
}

}  // namespace vorlo::uploader
