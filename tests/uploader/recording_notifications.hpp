#pragma once
// Upload notifications as lines ("progress 30", "label Scanning...", "log ..."),
// handed to a sink in the order they were sent.
#include <functional>
#include <string>

#include "uploader/upload_notifications.hpp"

namespace vorlo::testing {

class RecordingNotifications final : public uploader::UploadNotifications {
  public:
    explicit RecordingNotifications(std::function<void(std::string)> sink)
        : sink_(std::move(sink)) {}
    void update_progress(int percent) override { sink_("progress " + std::to_string(percent)); }
    void update_label(const std::string& text) override { sink_("label " + text); }
    void append_text(const std::string& text) override { sink_("log " + text); }

  private:
    std::function<void(std::string)> sink_;
};

}  // namespace vorlo::testing
