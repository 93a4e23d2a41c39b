#pragma once
// The tray icon drawn with Qt: a QSystemTrayIcon whose context menu shows a
// menu model. Radio entries become checkable actions in exclusive groups,
// greyed entries disabled actions, submenus QMenus. The menu objects are made
// once; a refresh only re-evaluates texts, marks and enable tests, so it
// allocates no Qt objects.
//
// The menu is refreshed when it is about to open, and a requested refresh is
// carried out only while it is open: a closed menu costs the tray thread no
// wake-up, and an opened one is never stale.
//
// Threads: construct, show, hide and stop on the tray (main) thread.
// set_title and request_menu_refresh may be called from any thread; they are
// queued to the tray thread and never block the caller.
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "agent/config/tray_host.hpp"
#include "agent/tray/menu_entry.hpp"
#include "agent/tray/quit.hpp"

class QAction;

namespace vorlo::agent::tray {

class QtTray : public QObject, public TrayHost, public TrayControl {
    Q_OBJECT
  public:
    // `menu` must outlive the tray; it is drawn at once.
    QtTray(const QString& name, const QIcon& icon, const std::string& title, const Menu& menu,
           QObject* parent = nullptr);
    ~QtTray() override;

    void set_title(const std::string& title) override;
    void request_menu_refresh() override;

    void show();
    void hide() override;
    void stop() override;

    // Re-evaluates every text, mark and enable test now (tray thread).
    void refresh();

    // Whether the menu is open (it has been shown and not yet hidden).
    bool menu_open() const { return menu_open_.load(std::memory_order_relaxed); }

    QMenu* menu() { return root_.get(); }
    QSystemTrayIcon& icon() { return icon_; }

  private:
    struct Binding {
        QAction* action;
        const MenuEntry* entry;
    };
    void draw(QMenu* into, const Menu& entries);
    void choose(const MenuEntry& entry);

    std::unique_ptr<QMenu> root_;
    QSystemTrayIcon icon_;
    std::vector<Binding> bindings_;
    std::atomic<bool> refresh_pending_{false};
    std::atomic<bool> menu_open_{false};
};

}  // namespace vorlo::agent::tray
