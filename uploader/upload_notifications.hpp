#pragma once
// The three notifications from the upload to the window. The upload sends them
// from its worker thread as well as from the main thread: an implementation
// accepts calls from any thread and delivers them in the order they were made.
// Texts are UTF-8.
#include <string>

namespace vorlo::uploader {

class UploadNotifications {
  public:
    virtual ~UploadNotifications() = default;
    virtual void update_progress(int percent) = 0;           // new value of the progress bar
    virtual void update_label(const std::string& text) = 0;  // new text of the status line
    virtual void append_text(const std::string& text) = 0;   // one line for the end of the log
};

}  // namespace vorlo::uploader
