#pragma once
// The tray menu as plain data: entries with texts, actions, submenus, mark
// tests and enable tests. The Qt adapter draws it; nothing here knows Qt.
//
// Text functions and tests only read single atomic values, so they may run
// on any thread. Actions run on the tray thread.
#include <functional>
#include <string>
#include <vector>

namespace vorlo::agent::tray {

enum class EntryKind {
    title,    // fixed text, never enabled
    status,   // text function (or a fixed text taken at build), never enabled
    radio,    // fixed text, setter action, mark test, optional enable test
    submenu,  // fixed text, opens `children`, optional enable test, no mark
    plain,    // fixed text, runs `action` (which does nothing)
    quit,     // "Quit": the adapter runs on_quit_callback with its icon
};

using Action = std::function<void()>;
using Test = std::function<bool()>;
using TextFunction = std::function<std::string()>;

struct MenuEntry {
    EntryKind kind = EntryKind::plain;
    std::string text;                 // fixed text; unused when `text_of` is set
    TextFunction text_of;             // status lines with a live text
    Action action;                    // radio and plain entries
    Test marked;                      // radio entries: shows the radio mark while true
    Test enabled;                     // optional enable test; empty: always enabled
    std::vector<MenuEntry> children;  // submenu entries

    std::string current_text() const { return text_of ? text_of() : text; }
    bool is_marked() const { return marked && marked(); }
    bool is_enabled() const {
        if (kind == EntryKind::title || kind == EntryKind::status) {
            return false;
        }
        return !enabled || enabled();
    }
};

using Menu = std::vector<MenuEntry>;

}  // namespace vorlo::agent::tray
