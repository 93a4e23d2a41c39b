#include "agent/tray/qt/qt_tray.hpp"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMetaObject>

namespace vorlo::agent::tray {
namespace {

// Menu texts are shown as they are: a "&" is not a shortcut marker.
QString menu_text(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace

QtTray::QtTray(const QString& name, const QIcon& icon, const std::string& title, const Menu& menu,
               QObject* parent)
    : QObject(parent), root_(std::make_unique<QMenu>()), icon_(icon) {
    setObjectName(name);
    icon_.setObjectName(name);
    icon_.setToolTip(QString::fromStdString(title));
    draw(root_.get(), menu);
    icon_.setContextMenu(root_.get());
    // The open flag is set before the refresh: a request that comes in
    // between is carried out after it, never lost.
    connect(root_.get(), &QMenu::aboutToShow, this, [this] {
        menu_open_.store(true, std::memory_order_relaxed);
        refresh();
    });
    connect(root_.get(), &QMenu::aboutToHide, this,
            [this] { menu_open_.store(false, std::memory_order_relaxed); });
    refresh();
}

QtTray::~QtTray() {
    icon_.setContextMenu(nullptr);
}

void QtTray::draw(QMenu* into, const Menu& entries) {
    QActionGroup* radios = nullptr;
    for (const MenuEntry& entry : entries) {
        QAction* action = nullptr;
        if (entry.kind == EntryKind::submenu) {
            QMenu* sub = into->addMenu(menu_text(entry.text));
            draw(sub, entry.children);
            action = sub->menuAction();
        } else {
            action = into->addAction(menu_text(entry.current_text()));
            if (entry.kind == EntryKind::radio) {
                if (radios == nullptr) {
                    radios = new QActionGroup(into);
                    radios->setExclusive(true);
                }
                action->setCheckable(true);
                action->setActionGroup(radios);
            }
            if (entry.kind == EntryKind::radio || entry.kind == EntryKind::plain ||
                entry.kind == EntryKind::quit) {
                const MenuEntry* chosen = &entry;
                connect(action, &QAction::triggered, this, [this, chosen] { choose(*chosen); });
            }
        }
        bindings_.push_back({action, &entry});
    }
}

void QtTray::choose(const MenuEntry& entry) {
    if (entry.kind == EntryKind::quit) {
        on_quit_callback(*this);
    }
    if (entry.action) {
        entry.action();
    }
    // Qt has already moved the mark within this submenu; bring every mark in
    // line with the values at once (a choice in a nested list unmarks the
    // entry of its parent list).
    refresh();
}

void QtTray::refresh() {
    refresh_pending_.store(false, std::memory_order_relaxed);
    for (const Binding& b : bindings_) {
        const MenuEntry& e = *b.entry;
        if (e.text_of) {
            const QString text = menu_text(e.text_of());
            if (b.action->text() != text) {
                b.action->setText(text);
            }
        }
        const bool enabled = e.is_enabled();
        if (b.action->isEnabled() != enabled) {
            b.action->setEnabled(enabled);
        }
        if (e.kind == EntryKind::radio) {
            const bool marked = e.is_marked();
            if (b.action->isChecked() != marked) {
                b.action->setChecked(marked);
            }
        }
    }
}

void QtTray::set_title(const std::string& title) {
    QMetaObject::invokeMethod(
        this, [this, text = QString::fromStdString(title)] { icon_.setToolTip(text); },
        Qt::QueuedConnection);
}

void QtTray::request_menu_refresh() {
    // A closed menu is refreshed when it opens; requests that arrive while
    // one is queued are served by that one.
    if (!menu_open_.load(std::memory_order_relaxed) ||
        refresh_pending_.exchange(true, std::memory_order_relaxed)) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

void QtTray::show() {
    icon_.show();
}

void QtTray::hide() {
    icon_.hide();
}

void QtTray::stop() {
    QCoreApplication::quit();
}

}  // namespace vorlo::agent::tray
