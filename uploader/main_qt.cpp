// cfgpush with a Qt window (Linux): uploads the Wi-Fi, clock and slideshow
// settings of wificonfig.ini to the Vorlo device. The run is the portable
// run_uploader; this entry point only makes the Qt application and window.
#include <QApplication>
#include <QTimer>
#include <memory>

#include "platform/stop_request.hpp"
#include "uploader/run_uploader.hpp"
#include "uploader/ui/communicate.hpp"
#include "uploader/ui/upload_dialog.hpp"

using namespace vorlo;
using namespace vorlo::uploader;

// Under the leak checker: the system's font library keeps a cache for the life
// of the process, and the headless display plugin leaves its screen objects at
// exit; neither is a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:QObject::QObject\n";
}

namespace {

class QtUploadWindow final : public UploadWindow {
  public:
    QtUploadWindow(int& argc, char** argv) : app_(argc, argv), notifications_(communicator_) {
        QObject::connect(&communicator_, &Communicate::update_progress, &window_,
                         &UploadDialog::update_progress);
        QObject::connect(&communicator_, &Communicate::update_label, &window_,
                         &UploadDialog::update_label);
        QObject::connect(&communicator_, &Communicate::append_text, &window_,
                         &UploadDialog::append_text);
        QObject::connect(&stop_poll_, &QTimer::timeout, &window_, [this] {
            if (platform::stop_requested()) {
                window_.close();
            }
        });
        stop_poll_.start(100);
    }
    UploadNotifications& notifications() override { return notifications_; }
    int exec() override { return QApplication::exec(); }

  private:
    QApplication app_;
    UploadDialog window_;
    Communicate communicator_;
    CommunicateNotifications notifications_;
    QTimer stop_poll_;
};

}  // namespace

int main(int argc, char** argv) {
    return run_uploader(argc, argv, [&]() -> std::unique_ptr<UploadWindow> {
        return std::make_unique<QtUploadWindow>(argc, argv);
    });
}
