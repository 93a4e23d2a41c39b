#pragma once
// One menu model entry, as the Win32 tray tests build their menus.
#include <string>
#include <utility>

#include "agent/tray/menu_entry.hpp"

namespace vorlo::agent::tray::testing {

inline MenuEntry entry(EntryKind kind, std::string text = {}) {
    MenuEntry e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
}

}  // namespace vorlo::agent::tray::testing
