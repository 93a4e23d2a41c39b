/*
 * Turns the names found by discovery into open ports that the upload worker can own. Each failure
 * is handled inside the loop, so the remaining names are still tried. The result can be shorter
 * than the list, or empty, which run_uploader reports as a failed run.
 */
#include "uploader/open_ports.hpp"

#include "common/console.hpp"
#include "uploader/console_texts.hpp"

namespace vorlo::uploader {

std::vector<std::unique_ptr<platform::SerialPort>> open_ports(
    platform::SerialSystem& serial, const std::vector<std::string>& foundser,
    UploadNotifications& communicator) {
    std::vector<std::unique_ptr<platform::SerialPort>> comm_ser;
    for (const auto& name : foundser) {
        try {
            comm_ser.push_back(serial.open(name));
        } catch (const platform::SerialError& e) {
            console_line(kPortBusy);
            if (e.kind() != platform::SerialError::Kind::Busy) {
                console_line(e.what());
            }
            continue;
        }
        console_line(std::string(kStartedSerial) + name);
        console_line(kFoundDevice);
        communicator.update_label(std::string(kStatusDeviceFound));
        // run_uploader has already set 30, so the bar stays put however many ports open.
        communicator.update_progress(30);
    }
    return comm_ser;
}

}  // namespace vorlo::uploader
