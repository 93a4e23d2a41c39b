// traylink with a Qt tray (Linux). Start-up and the worker are the portable
// run_agent; this entry point only makes the Qt application and tray icon.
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
#include <cstdlib>
#include <iterator>
#include <memory>

#include "agent/app/agent_process.hpp"
#include "agent/app/run_agent.hpp"
#include "agent/tray/qt/qt_tray.hpp"
#include "common/console.hpp"

// Under the leak checker: the system's font library keeps a cache for the life
// of the process, and the headless display plugin leaves its screen objects at
// exit (a second agent ends through main's return); neither is a leak of ours.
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
QIcon load_tray_icon(const std::string& path) {
    const QString name = QString::fromStdString(path);
    if (!QFileInfo::exists(name)) {
        // The reader's own words for a missing file; without a reader, no
        // image plugin is loaded for nothing.
        console_line(
            tray_image_failed_line(path, QImageReader::tr("File not found").toStdString()));
        return builtin_icon();
    }
    QImageReader reader(name);
    const QImage image = reader.read();
    if (image.isNull()) {
        console_line(tray_image_failed_line(path, reader.errorString().toStdString()));
        return builtin_icon();
    }
    return QIcon(QPixmap::fromImage(image));
}

// Whether Qt can reach a display at all (else QApplication would abort).
bool display_reachable() {
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
           std::getenv("QT_QPA_PLATFORM") != nullptr;
}

// A second traylink in the session (its console line is already printed):
// a desktop notification when a tray is there, then status 0.
int notify_second_instance(int& qt_argc, char** qt_argv) {
    constexpr int kNoticeMs = 5000;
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

class QtAgentTray final : public AgentTray {
  public:
    QtAgentTray(const TrayLook& look, const tray::Menu& menu)
        : tray_(QString::fromStdString(look.name), load_tray_icon(look.image_path), look.title,
                menu) {}
    void set_title(const std::string& title) override { tray_.set_title(title); }
    void request_menu_refresh() override { tray_.request_menu_refresh(); }
    void show() override { tray_.show(); }
    int run() override { return QApplication::exec(); }

  private:
    tray::QtTray tray_;
};

}  // namespace

int main(int argc, char** argv) {
    const ProcessStart start = begin_agent_process(argc, argv);
    // Qt gets only the program name.
    static int qt_argc = 1;
    static char qt_name[] = "traylink";
    static char* qt_argv[] = {qt_name, nullptr};
    if (start.second_instance) {
        return notify_second_instance(qt_argc, qt_argv);
    }
    if (start.exit_status) {
        return *start.exit_status;
    }
    QApplication app(qt_argc, qt_argv);
    QApplication::setQuitOnLastWindowClosed(false);

    run_agent(
        [](const TrayLook& look, const tray::Menu& menu) -> std::unique_ptr<AgentTray> {
            return std::make_unique<QtAgentTray>(look, menu);
        },
        start.log_note);
}
