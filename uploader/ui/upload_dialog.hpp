#pragma once
// The upload window: logo, status line, progress bar, log and a Close button.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "uploader/ui/logo_file.hpp"

namespace vorlo::uploader {

class UploadDialog : public QWidget {
    Q_OBJECT
  public:
    // Builds the window and shows it (initUI).
    explicit UploadDialog(QWidget* parent = nullptr);

    // Children of the window, top to bottom.
    QVBoxLayout* layout = nullptr;
    QLabel* logo_label = nullptr;
    QLabel* label = nullptr;
    QProgressBar* progress = nullptr;
    QTextEdit* text_area = nullptr;
    QPushButton* close_button = nullptr;

  public slots:
    void update_progress(int value);
    void update_label(const QString& text);
    void append_text(const QString& text);  // a new paragraph at the end of the log

  private:
    void initUI();
    bool log_started_ = false;
};

}  // namespace vorlo::uploader
