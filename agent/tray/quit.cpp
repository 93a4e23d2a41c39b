#include "agent/tray/quit.hpp"

#include <cstdlib>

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
    std::_Exit(1);
}

}  // namespace vorlo::agent::tray
