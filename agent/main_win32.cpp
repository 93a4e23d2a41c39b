// traylink with a Win32 tray (Windows). Start-up and the worker are the
// portable run_agent; this entry point only makes the tray icon.
#include <memory>

#include "agent/app/agent_process.hpp"
#include "agent/app/run_agent.hpp"
#include "agent/tray/win32/tray_image.hpp"
#include "agent/tray/win32/win32_tray.hpp"
#include "common/console.hpp"

namespace {

using namespace vorlo;
using namespace vorlo::agent;

// Start-up step 9: the tray image from the resource directory, at the size
// the shell wants (asked for again when that changes). A file that cannot be
// read is told once.
tray::Win32Tray::IconSource tray_icon_source(const std::string& path) {
    return [path, told = false](int size) mutable {
        std::string reason;
        if (HICON icon = tray::load_tray_image(path, reason, size)) {
            return icon;
        }
        if (!told) {
            console_line(tray_image_failed_line(path, reason));
            told = true;
        }
        return tray::builtin_tray_image(size);
    };
}

class Win32AgentTray final : public AgentTray {
  public:
    Win32AgentTray(const TrayLook& look, const tray::Menu& menu)
        : tray_(look.name, tray_icon_source(look.image_path), look.title, menu) {
        tray_.quit_on_stop_requests();
    }
    void set_title(const std::string& title) override { tray_.set_title(title); }
    void request_menu_refresh() override { tray_.request_menu_refresh(); }
    void show() override {
        if (!tray_.show()) {
            console_line("The tray window could not be made; running without a tray icon");
        }
    }
    int run() override { return tray_.run(); }

  private:
    tray::Win32Tray tray_;
};

}  // namespace

int main(int argc, char** argv) {
    const ProcessStart start = begin_agent_process(argc, argv);
    if (start.exit_status) {
        return *start.exit_status;
    }
    run_agent(
        [](const TrayLook& look, const tray::Menu& menu) -> std::unique_ptr<AgentTray> {
            return std::make_unique<Win32AgentTray>(look, menu);
        },
        start.log_note);
}
