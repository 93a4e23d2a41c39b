#pragma once
// Opens the discovered ports before the upload starts.
#include <memory>
#include <string>
#include <vector>

#include "platform/serial_port.hpp"
#include "uploader/upload_notifications.hpp"

namespace vorlo::uploader {

// Opens each name of `foundser` in order. An opened port is announced on the
// console ("Started serial at ...") and to the window (status, progress 30); a
// port that cannot be opened gets the "Port busy.." line (plus the reason when
// it is not busy but missing or broken) and is left out.
std::vector<std::unique_ptr<platform::SerialPort>> open_ports(
    platform::SerialSystem& serial, const std::vector<std::string>& foundser,
    UploadNotifications& communicator);

}  // namespace vorlo::uploader
