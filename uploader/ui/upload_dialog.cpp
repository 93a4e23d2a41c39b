/*
 * Builds the Qt upload window and applies notifications to it. The constructor creates and shows
 * everything through initUI, so the slots can rely on the widgets being there. They change widgets
 * directly and must therefore run on the GUI thread.
 */
#include "uploader/ui/upload_dialog.hpp"

#include <QPixmap>
#include <QScrollBar>
#include <QSizePolicy>
#include <QTextCursor>
#include <QTextDocument>

namespace vorlo::uploader {

UploadDialog::UploadDialog(QWidget* parent) : QWidget(parent) {
    initUI();
}

void UploadDialog::initUI() {
    setWindowTitle("Vorlo Config Uploader v2.0");
    setGeometry(100, 100, 600, 400);

    layout = new QVBoxLayout();

    logo_label = new QLabel(this);
    // A missing or unreadable logo leaves the label without a picture.
    logo_label->setPixmap(QPixmap(kLogoFile));
    logo_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo_label);

    label = new QLabel("Starting upload...", this);
    label->setTextFormat(Qt::PlainText);  // device and file texts are never markup
    layout->addWidget(label);

    progress = new QProgressBar(this);
    progress->setRange(0, 100);
    progress->setValue(0);
    layout->addWidget(progress);

    text_area = new QTextEdit(this);
    text_area->setReadOnly(true);
    layout->addWidget(text_area);

    close_button = new QPushButton("Close", this);
    close_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    close_button->setMinimumHeight(50);
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(close_button);

    // The layout was created without a parent; this call makes the window its owner.
    setLayout(layout);
    show();
}

void UploadDialog::update_progress(int value) {
    progress->setValue(value);
}

void UploadDialog::update_label(const QString& text) {
    label->setText(text);
}

void UploadDialog::append_text(const QString& text) {
    // Inserted as plain text: a device line that looks like markup is shown as sent.
    QTextCursor cursor(text_area->document());
    cursor.movePosition(QTextCursor::End);
    // A new document already holds one empty block, which takes the first text; inserting another
    // would leave a blank line on top.
    if (log_started_) {
        cursor.insertBlock();
    }
    cursor.insertText(text);
    log_started_ = true;
    // The maximum is read after the insertion, so the view scrolls to the new text.
    text_area->verticalScrollBar()->setValue(text_area->verticalScrollBar()->maximum());
}

}  // namespace vorlo::uploader
