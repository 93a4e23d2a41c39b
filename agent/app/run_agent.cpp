#include "agent/app/run_agent.hpp"

#include <cstdio>
#include <cstdlib>

#include "agent/core/live_cycle.hpp"
#include "agent/core/noted_tray.hpp"
#include "agent/core/resource_path.hpp"
#include "agent/core/settings.hpp"
#include "agent/core/startup.hpp"
#include "agent/core/update_notice.hpp"
#include "agent/core/worker.hpp"
#include "agent/link/device_link.hpp"
#include "agent/tray/menu_trees.hpp"
#include "common/console.hpp"
#include "platform/clock.hpp"
#include "platform/console_target.hpp"
#include "platform/serial_port.hpp"

namespace vorlo::agent {

std::string tray_image_failed_line(const std::string& path, const std::string& reason) {
    return "Tray image " + path + " could not be read (" + reason + "); using the built-in icon";
}

void run_agent(const MakeTray& make_tray, const std::string& log_note) {
    // Steps 1 and 2: the records with their defaults. They live until the
    // process ends; the worker thread is never joined.
    auto& config = *new AgentConfig;
    auto& display = *new DisplayState;
    auto& link = *new DeviceLink;
    auto& clock = platform::system_clock();
    auto& cycle = *new LiveCycle(config, display, link, clock);

    // Steps 3 to 8.
    const std::string release_message = read_startup_settings(config, display, run_release_check);

    // Steps 9 and 10. The model is 1 to 7 here: the settings reader refuses others.
    tray::MenuValues& values = *new tray::MenuValues{
        display, link, cycle.frame_rate(), [&display] { updateFile(display); }, release_message};
    const tray::Menu& menu = *new tray::Menu(tray::build_menu(config.model, values));
    const TrayLook look{"test", noted_title("Vorlo", log_note), resource_path("cpuicon.ico")};
    AgentTray& maintray = *make_tray(look, menu).release();
    // Every later title keeps the note on where the log is.
    auto& titles = *new NotedTray(maintray, log_note);

    // Steps 10 to 12.
    auto& serial = *platform::make_serial_system().release();
    first_discovery(config, link, titles, serial, clock);

    // Step 13.
    auto& worker = *new Worker(WorkerContext{config, display, link, titles, serial, clock, cycle});
    start_update_thread(worker);

    // Step 14.
    maintray.show();
    const int status = maintray.run();

    // Step 15. The worker may still be inside a cycle: end the process here
    // without running destructors under it.
    console_line("This is unblocked");
    platform::end_process_now(status);
}

}  // namespace vorlo::agent
