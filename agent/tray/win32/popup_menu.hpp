#pragma once
// A menu model drawn as a Win32 pop-up menu: texts, radio marks
// (MFT_RADIOCHECK), greyed entries and submenus, evaluated when it is built
// and again at each refresh. Every item carries its own command identifier,
// so the choice that TrackPopupMenu returns leads back to its entry.
#include <windows.h>

#include <string>
#include <vector>

#include "agent/tray/menu_entry.hpp"

namespace vorlo::agent::tray {

// Menu texts are shown as they are: a "&" is not a mnemonic marker.
std::wstring popup_text(const std::string& utf8);

class PopupMenu {
  public:
    // Builds the whole menu from `menu`, which must outlive it.
    explicit PopupMenu(const Menu& menu);
    ~PopupMenu();
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    HMENU handle() const { return root_; }
    // Re-evaluates every text function, mark test and enable test in place.
    void refresh();
    // The entry behind a command identifier; nullptr for none (0: nothing chosen).
    const MenuEntry* entry_of(UINT command) const;

  private:
    struct Item {
        HMENU owner;
        UINT command;
        const MenuEntry* entry;
    };
    HMENU build(const Menu& entries);
    void apply(const Item& item, bool with_text);

    HMENU root_ = nullptr;
    std::vector<Item> items_;
};

}  // namespace vorlo::agent::tray
