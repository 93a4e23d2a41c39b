// traylink: the tray agent. Start-up runs on the main thread in a fixed order;
// the worker thread then serves the device for the life of the process while
// the main thread runs the tray.
#include <QApplication>
#include <QColor>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QPointF>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>

#include "agent/core/live_cycle.hpp"
#include "agent/core/noted_tray.hpp"
#include "agent/core/resource_path.hpp"
#include "agent/core/rotating_log.hpp"
#include "agent/core/settings.hpp"
#include "agent/core/startup.hpp"
#include "agent/core/update_notice.hpp"
#include "agent/core/worker.hpp"
#include "agent/link/device_link.hpp"
#include "agent/tray/menu_trees.hpp"
#include "agent/tray/qt/qt_tray.hpp"
#include "common/build_info.hpp"
#include "common/console.hpp"
#include "common/program_args.hpp"
#include "platform/clock.hpp"
#include "platform/console_target.hpp"
#include "platform/serial_port.hpp"
#include "platform/single_instance.hpp"
#include "platform/user_folders.hpp"

namespace {

using namespace vorlo;
using namespace vorlo::agent;

constexpr ProgramInfo kProgram{
    "traylink",
    "Tray agent of the Vorlo USB status display: measures the PC and sends the readings\n"
    "to the display. It reads and writes its files in the current working directory.",
    "Files (working directory): clientconfig.ini, display_mode.txt, custom_port.txt,\n"
    "timezone.txt; cpuicon.ico in the resource directory.\n"
    "Environment: VORLO_SERIAL_PORTS, VORLO_READ_TIMEOUT_S, TRAYLINK_SENSOR_REPLAY,\n"
    "TRAYLINK_SENSOR_DUMP, TRAYLINK_RELEASE_HOST, TRAYLINK_CA_FILE, _MEIPASS2,\n"
    "XDG_RUNTIME_DIR, XDG_STATE_HOME.\n"
    "When standard output is closed or the null device, the lines go to\n"
    "${XDG_STATE_HOME:-~/.local/state}/vorlo/traylink.log.\n"
    "More: man traylink\n"};

// The name under which one traylink per user session runs.
constexpr std::string_view kInstanceName = "vorlo-traylink";
constexpr int kNoticeMs = 5000;

// The image drawn when "cpuicon.ico" cannot be read: a plain badge with a V.
// The V is a filled shape rather than a letter, so no font is ever loaded
// (a font costs the process megabytes of resident memory for one glyph).
QIcon builtin_icon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0x20, 0x60, 0xa0));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const QPointF v[] = {{6, 5}, {12, 5}, {16, 19}, {20, 5}, {26, 5}, {19, 27}, {13, 27}};
    painter.drawPolygon(v, static_cast<int>(std::size(v)));
    return QIcon(pixmap);
}

// Start-up step 9: the tray image from the resource directory.
QIcon load_tray_icon() {
    const std::string path = resource_path("cpuicon.ico");
    const QString name = QString::fromStdString(path);
    if (!QFileInfo::exists(name)) {
        // The reader's own words for a missing file; without a reader, no
        // image plugin is loaded for nothing.
        console_line("Tray image " + path + " could not be read (" +
                     QImageReader::tr("File not found").toStdString() +
                     "); using the built-in icon");
        return builtin_icon();
    }
    QImageReader reader(name);
    const QImage image = reader.read();
    if (image.isNull()) {
        console_line("Tray image " + path + " could not be read (" +
                     reader.errorString().toStdString() + "); using the built-in icon");
        return builtin_icon();
    }
    return QIcon(QPixmap::fromImage(image));
}

// With standard output leading nowhere (a desktop session's autostart), the
// console lines go to a bounded log in the user's state folder. Returns the
// tray's note on where the log is, or nothing when the lines stay on stdout.
std::string send_lines_to_log_when_unseen() {
    if (platform::stdout_target() != platform::ConsoleTarget::none) {
        return {};
    }
    auto& log = *new RotatingLog(platform::user_state_folder() / "traylink.log");
    if (!log.is_open()) {
        return {};
    }
    // Lives until the process ends: every console line goes to the log.
    new ConsoleCapture([&log](std::string_view line) { log.write_line(line); });
    return "Log: " + log.path().string();
}

// Whether Qt can reach a display at all (else QApplication would abort).
bool display_reachable() {
#ifdef _WIN32
    return true;
#else
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
           std::getenv("QT_QPA_PLATFORM") != nullptr;
#endif
}

// A second traylink in the session: says so and ends with status 0 before it
// reads a settings file or opens a port.
int end_as_second_instance(int qt_argc, char** qt_argv) {
    console_line(
        "traylink is already running in this session; this one ends without opening a port");
    if (!display_reachable()) {
        return 0;
    }
    QApplication app(qt_argc, qt_argv);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return 0;
    }
    // A desktop notification from a short-lived icon, gone with the process.
    QSystemTrayIcon notice(builtin_icon());
    notice.setToolTip(QStringLiteral("Vorlo Link"));
    notice.show();
    notice.showMessage(QStringLiteral("Vorlo Link"),
                       QStringLiteral("Vorlo Link is already running."),
                       QSystemTrayIcon::Information, kNoticeMs);
    QTimer::singleShot(kNoticeMs, &app, &QCoreApplication::quit);
    app.exec();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = answer_command_line(
            argc, argv, kProgram, {build_version(), build_commit()}, std::cout, std::cerr)) {
        return *status;
    }
    // Qt gets only the program name.
    static int qt_argc = 1;
    static char qt_name[] = "traylink";
    static char* qt_argv[] = {qt_name, nullptr};

    platform::fill_closed_standard_streams();
    const std::string log_note = send_lines_to_log_when_unseen();

    // Held until the process ends.
    const auto& instance = *platform::claim_instance(kInstanceName).release();
    if (instance.state() == platform::InstanceClaim::State::running_elsewhere) {
        return end_as_second_instance(qt_argc, qt_argv);
    }
    if (instance.state() == platform::InstanceClaim::State::unchecked) {
        console_line("Could not check for another traylink (" + instance.detail() +
                     "); starting anyway");
    }

    QApplication app(qt_argc, qt_argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // Steps 1 and 2: the records with their defaults. They live until the
    // process ends; the worker thread is never joined.
    auto& config = *new AgentConfig;
    auto& display = *new DisplayState;
    auto& link = *new DeviceLink;
    auto& clock = platform::system_clock();
    auto& cycle = *new LiveCycle(config, display, link, clock);

    // Steps 3 to 8.
    const std::string release_message = read_startup_settings(config, display, run_release_check);

    // Step 9.
    const QIcon icon = load_tray_icon();

    // Step 10. The model is 1 to 7 here: the settings reader refuses others.
    tray::MenuValues& values = *new tray::MenuValues{
        display, link, cycle.frame_rate(), [&display] { updateFile(display); }, release_message};
    const tray::Menu& menu = *new tray::Menu(tray::build_menu(config.model, values));
    auto& maintray =
        *new tray::QtTray(QStringLiteral("test"), icon, noted_title("Vorlo", log_note), menu);
    // Every later title keeps the note on where the log is.
    auto& titles = *new NotedTray(maintray, log_note);

    // Steps 10 to 12.
    auto serial = platform::make_serial_system();
    first_discovery(config, link, titles, *serial, clock);

    // Step 13.
    auto& worker = *new Worker(WorkerContext{config, display, link, titles, *serial, clock, cycle});
    start_update_thread(worker);

    // Step 14.
    maintray.show();
    const int status = app.exec();

    // Step 15. The worker may still be inside a cycle: end the process here
    // without running destructors under it.
    console_line("This is unblocked");
    std::fflush(nullptr);
    std::_Exit(status);
}
