// cfgpush with a Win32 window (Windows): uploads the Wi-Fi, clock and
// slideshow settings of wificonfig.ini to the Vorlo device. The run is the
// portable run_uploader; this entry point only makes the window.
#include <memory>

#include "platform/console_target.hpp"
#include "uploader/run_uploader.hpp"
#include "uploader/ui/win32/win32_upload_dialog.hpp"

int main(int argc, char** argv) {
    using namespace vorlo::uploader;
    const int status = run_uploader(argc, argv, []() -> std::unique_ptr<UploadWindow> {
        return std::make_unique<Win32UploadDialog>();
    });
    // Ends here, without the libraries' clean-up, which can wait for the
    // display (a window left by a stop request).
    vorlo::platform::end_process_now(status);
}
