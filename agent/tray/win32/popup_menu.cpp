/*
 * Turns a menu model into a tree of Win32 pop-up menus, with one flat list of items in which an
 * item's place gives its command identifier. Building walks the entries depth first and fills the
 * list; a refresh walks the list and rewrites items in place; a chosen command finds its entry by
 * subtraction. The list points into the model, so the model's entries must not move while the
 * pop-up exists.
 */
#include "agent/tray/win32/popup_menu.hpp"

#include "platform/windows/win_text.hpp"

namespace vorlo::agent::tray {
namespace {

// Command identifiers start above 0, which TrackPopupMenu returns for "none".
constexpr UINT kFirstCommand = 1;

UINT state_of(const MenuEntry& entry) {
    UINT state = entry.is_enabled() ? MFS_ENABLED : MFS_DISABLED;
    if (entry.kind == EntryKind::radio && entry.is_marked()) {
        state |= MFS_CHECKED;
    }
    return state;
}

}  // namespace

std::wstring popup_text(const std::string& utf8) {
    const std::wstring wide = platform::windows_os::widen(utf8);
    std::wstring out;
    out.reserve(wide.size());
    for (wchar_t c : wide) {
        if (c == L'&') {
            // Win32 draws a doubled "&" as one: "R&D" is passed as "R&&D".
            out += L'&';
        }
        out += c;
    }
    return out;
}

PopupMenu::PopupMenu(const Menu& menu) {
    root_ = build(menu);
}

PopupMenu::~PopupMenu() {
    // Destroys the submenus with it.
    if (root_ != nullptr) {
        DestroyMenu(root_);
    }
}

HMENU PopupMenu::build(const Menu& entries) {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) {
        return nullptr;
    }
    UINT position = 0;
    for (const MenuEntry& entry : entries) {
        // Numbered before the recursion below: if the first entry is a submenu with two children,
        // it gets 1, they get 2 and 3, and its next sibling gets 4.
        const UINT command = kFirstCommand + static_cast<UINT>(items_.size());
        items_.push_back({menu, command, &entry});
        std::wstring text = popup_text(entry.current_text());
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
        info.fType = MFT_STRING | (entry.kind == EntryKind::radio ? MFT_RADIOCHECK : 0);
        info.fState = state_of(entry);
        info.wID = command;
        info.dwTypeData = text.data();
        if (entry.kind == EntryKind::submenu) {
            info.fMask |= MIIM_SUBMENU;
            info.hSubMenu = build(entry.children);
        }
        InsertMenuItemW(menu, position++, TRUE, &info);
    }
    return menu;
}

void PopupMenu::apply(const Item& item, bool with_text) {
    std::wstring text;
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    info.fState = state_of(*item.entry);
    if (with_text) {
        text = popup_text(item.entry->current_text());
        info.fMask |= MIIM_STRING;
        info.dwTypeData = text.data();
    }
    // FALSE looks the item up by identifier, not by position.
    SetMenuItemInfoW(item.owner, item.command, FALSE, &info);
}

void PopupMenu::refresh() {
    for (const Item& item : items_) {
        // Fixed texts are left alone; only their state is written again.
        apply(item, static_cast<bool>(item.entry->text_of));
    }
}

const MenuEntry* PopupMenu::entry_of(UINT command) const {
    if (command < kFirstCommand || command - kFirstCommand >= items_.size()) {
        return nullptr;
    }
    return items_[command - kFirstCommand].entry;
}

}  // namespace vorlo::agent::tray
