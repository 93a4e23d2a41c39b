#pragma once
// The window's side of the upload notifications: Communicate carries them as Qt
// signals. Emitting is safe from any thread: a receiver living on another
// thread gets them queued, in order. CommunicateNotifications is the plain
// interface the upload sends to, emitting the signals of a Communicate.
#include <QObject>
#include <QString>

#include "uploader/upload_notifications.hpp"

namespace vorlo::uploader {

class Communicate : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  signals:
    void update_progress(int percent);       // new value of the progress bar
    void update_label(const QString& text);  // new text of the status line
    void append_text(const QString& text);   // one line for the end of the log
};

class CommunicateNotifications final : public UploadNotifications {
  public:
    explicit CommunicateNotifications(Communicate& communicator) : communicator_(communicator) {}
    void update_progress(int percent) override;
    void update_label(const std::string& text) override;
    void append_text(const std::string& text) override;

  private:
    Communicate& communicator_;
};

}  // namespace vorlo::uploader
