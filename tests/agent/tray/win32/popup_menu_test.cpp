// The menu model drawn as a Win32 pop-up menu: what the user sees in each
// item (text, radio mark, greyed state, submenu) and how a refresh and a
// chosen command lead back to the model.
#include "agent/tray/win32/popup_menu.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/agent/tray/win32/menu_entry_maker.hpp"

namespace vorlo::agent::tray {
namespace {

using testing::entry;

// Draws a small menu model through PopupMenu and reads the items back with GetMenuItemInfoW, so
// the checks see what Windows holds for each item. The model's callbacks read the fixture's
// fields: a test changes those, calls refresh() and reads the menu again. The way back starts from
// an item's command id, which entry_of() turns into the model entry whose action then writes the
// fixture's field.
struct Item {
    std::wstring text;
    bool radio;
    bool checked;
    bool greyed;
    HMENU sub;
    UINT id;
};

// Reads by position, not by command id, as the TRUE argument says. The text buffer starts zeroed
// and is one element longer than the 255 passed as its size, so the text stays terminated.
Item item(HMENU menu, UINT position) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_SUBMENU | MIIM_ID;
    info.dwTypeData = text;
    info.cch = 255;
    EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info));
    return {text,
            (info.fType & MFT_RADIOCHECK) != 0,
            (info.fState & MFS_CHECKED) != 0,
            (info.fState & MFS_DISABLED) != 0,
            info.hSubMenu,
            info.wID};
}

class PopupMenuTest : public ::testing::Test {
  protected:
    // The tests address items by position: 0 title, 1 status, 2 "Display Mode", 3 "Display Unit",
    // 4 quit. A change of order here has to be followed there. The callbacks capture this, so a
    // menu must not be used after its fixture is gone.
    Menu model() {
        Menu menu;
        menu.push_back(entry(EntryKind::title, "Vorlo VASK/Morrow/Lenta 1.40E"));
        MenuEntry status = entry(EntryKind::status);
        status.text_of = [this] { return connect_; };
        menu.push_back(status);
        MenuEntry sub = entry(EntryKind::submenu, "Display Mode");
        for (int n : {1, 2}) {
            MenuEntry radio = entry(EntryKind::radio, n == 1 ? "Brief" : "CPU & GPU");
            radio.marked = [this, n] { return mode_ == n; };
            radio.action = [this, n] { mode_ = n; };
            if (n == 2) {
                radio.enabled = [this] { return hwver_ >= 1.5; };
            }
            sub.children.push_back(radio);
        }
        menu.push_back(sub);
        MenuEntry gated = entry(EntryKind::submenu, "Display Unit");
        // The gate sits on the submenu entry itself; its child has none.
        gated.enabled = [this] { return hwver_ >= 1.6; };
        gated.children.push_back(entry(EntryKind::radio, "Celcius (C)"));
        menu.push_back(gated);
        menu.push_back(entry(EntryKind::quit, "Quit"));
        return menu;
    }

    std::string connect_ = "Connecting...";
    int mode_ = 1;
    // Below both gates, 1.5 and 1.6, so both gated entries start out greyed. The refresh test sets
    // 1.6, which opens both because the comparisons include the limit.
    double hwver_ = 0.9;
};

TEST_F(PopupMenuTest, ItemsShowTextsMarksGreyedEntriesAndSubmenus) {
    const Menu menu = model();
    PopupMenu popup(menu);
    HMENU root = popup.handle();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(GetMenuItemCount(root), 5);

    const Item title = item(root, 0);
    EXPECT_EQ(title.text, L"Vorlo VASK/Morrow/Lenta 1.40E");
    EXPECT_TRUE(title.greyed);
    EXPECT_FALSE(title.radio);
    const Item status = item(root, 1);
    EXPECT_EQ(status.text, L"Connecting...");
    EXPECT_TRUE(status.greyed);

    const Item mode = item(root, 2);
    EXPECT_EQ(mode.text, L"Display Mode");
    EXPECT_FALSE(mode.greyed);
    EXPECT_FALSE(mode.checked);
    ASSERT_NE(mode.sub, nullptr);
    ASSERT_EQ(GetMenuItemCount(mode.sub), 2);
    const Item brief = item(mode.sub, 0);
    EXPECT_TRUE(brief.radio);
    EXPECT_TRUE(brief.checked);
    EXPECT_FALSE(brief.greyed);
    const Item cpu = item(mode.sub, 1);
    EXPECT_EQ(cpu.text, L"CPU && GPU") << "a & is shown, not taken as a mnemonic";
    EXPECT_TRUE(cpu.radio);
    EXPECT_FALSE(cpu.checked);
    EXPECT_TRUE(cpu.greyed) << "gated at firmware 1.5, the firmware is 0.9";

    const Item unit = item(root, 3);
    EXPECT_TRUE(unit.greyed) << "the whole submenu is gated";
    ASSERT_NE(unit.sub, nullptr);
    const Item quit = item(root, 4);
    EXPECT_EQ(quit.text, L"Quit");
    EXPECT_FALSE(quit.greyed);
    EXPECT_FALSE(quit.radio);
}

TEST_F(PopupMenuTest, RefreshReevaluatesInPlaceAndCommandsLeadBackToTheirEntries) {
    const Menu menu = model();
    PopupMenu popup(menu);
    // Fetched before the refresh and used after it, so the test passes only if refresh() updates
    // the existing submenu instead of building a new one.
    HMENU sub = item(popup.handle(), 2).sub;

    connect_ = "Connected";
    mode_ = 2;
    hwver_ = 1.6;
    popup.refresh();
    EXPECT_EQ(item(popup.handle(), 1).text, L"Connected");
    EXPECT_FALSE(item(sub, 0).checked);
    EXPECT_TRUE(item(sub, 1).checked);
    EXPECT_FALSE(item(sub, 1).greyed);
    EXPECT_FALSE(item(popup.handle(), 3).greyed);
    EXPECT_EQ(item(popup.handle(), 1).text, L"Connected");

    // Running the entry behind a command changes the model's value.
    const MenuEntry* brief = popup.entry_of(item(sub, 0).id);
    ASSERT_NE(brief, nullptr);
    EXPECT_EQ(brief->text, "Brief");
    brief->action();
    EXPECT_EQ(mode_, 1);
    EXPECT_EQ(popup.entry_of(item(popup.handle(), 4).id)->kind, EntryKind::quit);
    // Zero is also what TrackPopupMenu returns with TPM_RETURNCMD when the user picks nothing, so
    // it must not lead to an entry.
    EXPECT_EQ(popup.entry_of(0), nullptr) << "nothing chosen";
    EXPECT_EQ(popup.entry_of(10'000), nullptr);
}

}  // namespace
}  // namespace vorlo::agent::tray
