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
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "agent/core/live_cycle.hpp"
#include "agent/core/resource_path.hpp"
#include "agent/core/settings.hpp"
#include "agent/core/startup.hpp"
#include "agent/core/update_notice.hpp"
#include "agent/core/worker.hpp"
#include "agent/link/device_link.hpp"
#include "agent/tray/menu_trees.hpp"
#include "agent/tray/qt/qt_tray.hpp"
#include "common/console.hpp"
#include "platform/clock.hpp"
#include "platform/serial_port.hpp"

namespace {

using namespace vorlo;
using namespace vorlo::agent;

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

}  // namespace

int main() {
    // The agent takes no command-line arguments; Qt gets only the program name.
    static int qt_argc = 1;
    static char qt_name[] = "traylink";
    static char* qt_argv[] = {qt_name, nullptr};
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
    auto& maintray = *new tray::QtTray(QStringLiteral("test"), icon, "Vorlo", menu);

    // Steps 10 to 12.
    auto serial = platform::make_serial_system();
    first_discovery(config, link, maintray, *serial, clock);

    // Step 13.
    auto& worker =
        *new Worker(WorkerContext{config, display, link, maintray, *serial, clock, cycle});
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
