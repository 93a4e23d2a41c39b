#pragma once
// The three notifications from the upload to the window. Emitting is safe from
// any thread: a receiver living on another thread gets them queued, in order.
#include <QObject>
#include <QString>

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

}  // namespace vorlo::uploader
