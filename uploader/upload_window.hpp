#pragma once
// What cfgpush needs of a system's upload window: the notifications it shows
// (callable from any thread) and its event loop.
#include <functional>
#include <memory>

#include "uploader/upload_notifications.hpp"

namespace vorlo::uploader {

class UploadWindow {
  public:
    virtual ~UploadWindow() = default;
    // Delivered in the order sent; those sent on the window's thread before
    // the loop runs are shown at once.
    virtual UploadNotifications& notifications() = 0;
    // Runs the event loop until the window is closed (its Close button, the
    // title bar, or a console stop request, see platform/stop_request.hpp);
    // returns the loop's status (0 on a normal close).
    virtual int exec() = 0;
};

// Builds and shows the window; called on the main thread once a port is known.
using MakeUploadWindow = std::function<std::unique_ptr<UploadWindow>()>;

}  // namespace vorlo::uploader
