#include "agent/tray/quit.hpp"

#include "platform/console_target.hpp"

namespace vorlo::agent::tray {

void on_quit_callback(TrayControl& icon) {
    try {
        icon.hide();
    } catch (...) {
    }
    try {
        icon.stop();
    } catch (...) {
    }
    // Console lines are flushed as they are written, so nothing is lost here.
    platform::end_process_now(1);
}

}  // namespace vorlo::agent::tray
