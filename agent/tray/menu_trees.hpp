#pragma once
// The seven menu trees, one per device model.
#include <string>

#include "agent/tray/menu_entry.hpp"
#include "agent/tray/menu_values.hpp"

namespace vorlo::agent::tray {

// The model's title line: its menu prefix, then progversion and subversion
// ("Vorlo ULMET 1.40E", "Vorlo FENN1.40E"). Throws std::out_of_range for a
// model outside 1 to 7.
std::string menu_title(int model);

// The menu tree of `model`, top to bottom. The release message is taken from
// `values.versionstring` now; every other text, mark and gate is read when
// the menu is drawn or refreshed. "Quit" ends the agent on every model.
// Throws std::out_of_range for a model outside 1 to 7.
Menu build_menu(int model, MenuValues& values);

}  // namespace vorlo::agent::tray
