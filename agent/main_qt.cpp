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
#include <iterator>
#include <memory>

#include "agent/app/run_agent.hpp"
#include "agent/tray/qt/qt_tray.hpp"
#include "common/console.hpp"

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

int main() {
    // The agent takes no command-line arguments; Qt gets only the program name.
    static int qt_argc = 1;
    static char qt_name[] = "traylink";
    static char* qt_argv[] = {qt_name, nullptr};
    QApplication app(qt_argc, qt_argv);
    QApplication::setQuitOnLastWindowClosed(false);

    run_agent([](const TrayLook& look, const tray::Menu& menu) -> std::unique_ptr<AgentTray> {
        return std::make_unique<QtAgentTray>(look, menu);
    });
}
