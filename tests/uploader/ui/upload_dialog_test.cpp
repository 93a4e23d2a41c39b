/*
 * Checks the Qt upload window: its layout, its optional logo and the way notifications reach it.
 * Calls on CommunicateNotifications become signals of Communicate, which are connected to the
 * window's slots. Sent from the window's own thread they take effect at once; sent from a worker
 * they wait until the event loop runs, and then arrive in the order sent.
 */
#include "uploader/ui/upload_dialog.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QSizePolicy>
#include <QTextBlock>
#include <filesystem>
#include <thread>

#include "tests/support/temp_dir.hpp"
#include "uploader/ui/communicate.hpp"

// The system's font library keeps a cache for the life of the process; the
// leak checker is told that it is not ours.
extern "C" const char* __lsan_default_suppressions() {
    // The leak checker finds this function by its unmangled name, hence extern "C", and reads one
    // suppression per line.
    return "leak:libfontconfig.so\n";
}

namespace vorlo::uploader {
namespace {

// Sets up the QApplication that has to exist before a widget is built, and offers the log as a
// list of lines.
class UploadDialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Has to come before the QApplication, which picks its platform plugin when constructed. A
        // platform already set in the environment is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // QApplication keeps a reference to argc and uses argv for its whole life, so these are
        // static and not locals that end with this function.
        static int argc = 1;
        static char name[] = "tests_uploader";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process.
        if (QApplication::instance() == nullptr) {
            app_ = new QApplication(argc, argv);
        }
    }
    static QStringList log_lines(const UploadDialog& w) {
        QStringList out;
        // An appended paragraph is a block of its own, and text() gives its characters without
        // formatting, so the lines can be compared as shown.
        for (auto b = w.text_area->document()->begin(); b.isValid(); b = b.next()) {
            out << b.text();
        }
        return out;
    }
    static inline QApplication* app_ = nullptr;
};

TEST_F(UploadDialogTest, BuildsTheWindowAsLaidOut) {
    UploadDialog w;
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Vorlo Config Uploader v2.0");
    EXPECT_EQ(w.geometry().topLeft(), QPoint(100, 100));
    EXPECT_EQ(w.geometry().size(), QSize(600, 400));

    // The member named layout hides QWidget::layout(), so the function has to be called by its
    // qualified name.
    ASSERT_EQ(w.QWidget::layout(), w.layout);
    // An ASSERT, because the loop below uses itemAt(i), which is null past the end.
    ASSERT_EQ(w.layout->count(), 5);
    const QWidget* order[] = {w.logo_label, w.label, w.progress, w.text_area, w.close_button};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w.layout->itemAt(i)->widget(), order[i]) << i;
        EXPECT_EQ(order[i]->parent(), &w) << i;
    }
    EXPECT_TRUE(w.logo_label->alignment() & Qt::AlignCenter);
    EXPECT_EQ(w.label->text(), "Starting upload...");
    EXPECT_EQ(w.progress->minimum(), 0);
    EXPECT_EQ(w.progress->maximum(), 100);
    EXPECT_EQ(w.progress->value(), 0);
    EXPECT_TRUE(w.text_area->isReadOnly());
    EXPECT_TRUE(w.text_area->toPlainText().isEmpty());
    EXPECT_EQ(w.close_button->text(), "Close");
    EXPECT_EQ(w.close_button->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(w.close_button->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(w.close_button->minimumHeight(), 50);

    // click() runs the connected slot before it returns, so the window can be checked without an
    // event loop.
    w.close_button->click();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(UploadDialogTest, LogoFromTheWorkingDirectoryOrNone) {
    const std::string dir = testing::make_temp_dir();
    const QString old = QDir::currentPath();
    // The working directory belongs to the whole process, so the old one is put back before this
    // directory is removed.
    QDir::setCurrent(QString::fromStdString(dir));
    {
        UploadDialog w;  // no vorlo.png: no picture, nothing else changes
        EXPECT_TRUE(w.logo_label->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_EQ(w.layout->count(), 5);
    }
    QPixmap logo(32, 16);
    logo.fill(Qt::red);
    // The relative name lands in the temporary directory. The window built after this has the
    // picture while the one before had none, so the file is looked up on construction.
    ASSERT_TRUE(logo.save("vorlo.png"));
    {
        UploadDialog w;
        EXPECT_EQ(w.logo_label->pixmap(Qt::ReturnByValue).size(), QSize(32, 16));
    }
    QDir::setCurrent(old);
    std::filesystem::remove_all(dir);
}

TEST_F(UploadDialogTest, SignalsFromAWorkerThreadArriveQueuedAndInOrder) {
    UploadDialog w;
    Communicate communicator;
    // With the default connection type Qt compares threads at each emit: a direct call on the
    // window's thread, a queued one from another.
    QObject::connect(&communicator, &Communicate::update_progress, &w,
                     &UploadDialog::update_progress);
    QObject::connect(&communicator, &Communicate::update_label, &w, &UploadDialog::update_label);
    QObject::connect(&communicator, &Communicate::append_text, &w, &UploadDialog::append_text);

    // Before the loop, on the window's thread: at once.
    emit communicator.update_label("Scanning for Vorlo Device");
    emit communicator.update_progress(30);
    EXPECT_EQ(w.label->text(), "Scanning for Vorlo Device");
    EXPECT_EQ(w.progress->value(), 30);

    // From the worker, as the upload sends them: through the plain interface.
    CommunicateNotifications notifications(communicator);
    std::thread worker([&] {
        notifications.append_text("Sending.. Please wait..");
        // Taken as HTML, this line would lose its tags and one of the two blanks.
        notifications.append_text("RECV : <b>x</b>  two  blanks");
        notifications.update_progress(1);
        notifications.update_label("Uploading config, please wait...");
        notifications.append_text("ACK RECV from /dev/ttyA");
    });
    // After the join the calls have been posted, so the checks before and after processEvents() do
    // not race with the worker.
    worker.join();
    // Queued: nothing shown until the loop runs.
    EXPECT_EQ(w.progress->value(), 30);
    EXPECT_TRUE(w.text_area->toPlainText().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(w.progress->value(), 1);
    EXPECT_EQ(w.label->text(), "Uploading config, please wait...");
    // Lines are shown as sent, markup included.
    EXPECT_EQ(log_lines(w), (QStringList{"Sending.. Please wait..", "RECV : <b>x</b>  two  blanks",
                                         "ACK RECV from /dev/ttyA"}));
}

}  // namespace
}  // namespace vorlo::uploader
