// Marks, choices, saves and console lines of the menu entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "agent/tray/menu_factories.hpp"
#include "agent/tray/menu_trees.hpp"
#include "tests/agent/tray/menu_harness.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorlo::testing {
namespace {

namespace fs = std::filesystem;
using agent::tray::build_menu;
using Texts = std::vector<std::string>;

// A menu whose saves go through the real updateFile into a temporary folder.
class SavingMenu : public ::testing::Test {
  protected:
    void SetUp() override {
        f.values.save = [this] {
            ++f.saves;
            agent::updateFile(f.display, folder);
        };
    }

    std::string saved() const {
        std::ifstream in(folder / agent::writepath, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Runs `action` and returns the console lines it printed.
    Texts choose(const agent::tray::Action& action) {
        Texts lines;
        ConsoleCapture capture([&](std::string_view l) { lines.emplace_back(l); });
        action();
        return lines;
    }

    MenuFixture f;
    TempDir temp;
    const fs::path folder = temp.path();
};

TEST_F(SavingMenu, EachSetterSetsSavesAndPrints) {
    using namespace agent::tray;
    struct Row {
        const char* name;
        Action action;
        std::atomic<int>* value;
        int n;
        Texts lines;
        bool saves;
    };
    agent::DisplayState& d = f.display;
    MenuValues& m = f.values;
    Row rows[] = {
        {"set_state",
         set_state(m, 8),
         &d.currentdisplaymode,
         8,
         {"Change display mode to 8"},
         true},
        {"set_state2",
         set_state2(m, 3),
         &d.currentdisplaymode_2,
         3,
         {"Change display mode to 3"},
         true},
        {"set_temp", set_temp(m, 2), &d.currentdisplaytemp, 2, {"Change temp mode to 2"}, true},
        {"set_rotation",
         set_rotation(m, 3),
         &d.currentdisplayrotation,
         3,
         {"Change display mode to 3"},
         true},
        {"set_rotationtime", set_rotationtime(m, 15), &d.currentdisplayrotationtime, 15, {}, false},
    };
    for (Row& r : rows) {
        // Choosing an entry twice runs it twice: two lines, two saves.
        for (int round = 1; round <= 2; ++round) {
            const int before = f.saves;
            EXPECT_EQ(choose(r.action), r.lines) << r.name;
            EXPECT_EQ(r.value->load(), r.n) << r.name;
            EXPECT_EQ(f.saves - before, r.saves ? 1 : 0) << r.name << " round " << round;
        }
    }
    // The file holds mode, leading mode, unit and rotation only.
    EXPECT_EQ(saved(), "8-1-2-3");
}

TEST_F(SavingMenu, SaveWritesEveryFieldAsItIsNow) {
    // Mode 8 while the unit is 2 and the rotation 1.
    f.display.currentdisplaytemp = 2;
    choose(agent::tray::set_state(f.values, 8));
    EXPECT_EQ(saved(), "8-1-2-1");
    // The second display's choice rewrites the file without its own value.
    choose(agent::tray::set_state2(f.values, 7));
    EXPECT_EQ(saved(), "8-1-2-1");
    // A mode reached by the rotation goes into the next save.
    f.display.currentdisplaymode = 6;
    choose(agent::tray::set_rotation(f.values, 2));
    EXPECT_EQ(saved(), "6-1-2-2");
    // The rotation time is never saved.
    fs::remove(folder / agent::writepath);
    choose(agent::tray::set_rotationtime(f.values, 5));
    EXPECT_FALSE(fs::exists(folder / agent::writepath));
}

TEST_F(SavingMenu, AFailedSaveStillTakesEffectAndPrints) {
    fs::remove_all(folder);  // the folder is gone: the write fails, which is said once
    const std::string told = (folder / agent::writepath).string() +
                             " could not be written; display choices are not saved";
    EXPECT_EQ(choose(agent::tray::set_temp(f.values, 2)), (Texts{told, "Change temp mode to 2"}));
    EXPECT_EQ(f.display.currentdisplaytemp.load(), 2);
    EXPECT_EQ(choose(agent::tray::set_temp(f.values, 1)), Texts{"Change temp mode to 1"});
    EXPECT_EQ(f.display.currentdisplaytemp.load(), 1);
}

TEST(MenuMarksTest, MarksFollowTheValues) {
    struct Row {
        int model;
        int mode, temp, rotation, rotationtime;
        Texts marked;
    } rows[] = {
        // Restored 5-1-2 on model 1.
        {1, 5, 2, 1, 10, {"CPU/GPU Makes (FW 1.2+)", "Fareinheigh (F)"}},
        // Restored 7-1-1-3 on model 3: the gauge inside "Analog Gauges".
        {3, 7, 1, 3, 10, {"GPU Temp Gauge", "Celcius (C)", "On (No Gauge)", "10 seconds"}},
        // Screen 13 is "All Gauges"; the submenu entry itself carries no mark.
        {3, 13, 2, 1, 5, {"All Gauges", "Fahrenheit (F)", "Off", "5 seconds"}},
        // Screen 25 has no entry: nothing of the mode list is marked.
        {3, 25, 1, 2, 15, {"Celcius (C)", "On (All)", "15 seconds"}},
        // Model 2: both displays start at 1.
        {2, 1, 1, 1, 10, {"All", "All", "Celcius (C)", "Off", "10 seconds"}},
        {6, 9, 1, 1, 10, {}},
        {7, 1, 1, 1, 10, {}},
    };
    for (const Row& r : rows) {
        MenuFixture f;
        f.display.currentdisplaymode = r.mode;
        f.display.currentdisplaytemp = r.temp;
        f.display.currentdisplayrotation = r.rotation;
        f.display.currentdisplayrotationtime = r.rotationtime;
        EXPECT_EQ(marked(build_menu(r.model, f.values)), r.marked) << "model " << r.model;
    }
}

TEST(MenuMarksTest, AChoiceInASubmenuMovesTheMarkOutOfItsParentList) {
    MenuFixture f;
    const agent::tray::Menu menu = build_menu(3, f.values);
    const auto& all_gauges = menu[4].children[3].children[0];
    ASSERT_EQ(all_gauges.text, "All Gauges");
    EXPECT_EQ(marked(menu[4].children), Texts{"Brief"});
    {
        ConsoleCapture quiet([](std::string_view) {});
        all_gauges.action();
    }
    EXPECT_EQ(marked(menu[4].children), Texts{"All Gauges"});
}

TEST(MenuStatusTest, StatusLinesReadTheCurrentValues) {
    MenuFixture f;
    const agent::tray::Menu menu = build_menu(2, f.values);
    const auto& connection = menu[2];
    const auto& frame_rate = menu[3];
    EXPECT_EQ(connection.current_text(), "Connecting...");
    f.link.connectstatus.store("Connected: OLED TAMSO");
    EXPECT_EQ(connection.current_text(), "Connected: OLED TAMSO");
    struct Row {
        double fps;
        const char* text;
    } rows[] = {{0, "RTSS Found! 3D Game not found."},
                {-1, "RTSS not found, Please install and run."},
                {59.7, "Found RTSS and 3DGame!, sending data..."}};
    for (const Row& r : rows) {
        f.frame_rate.fps = r.fps;
        EXPECT_EQ(frame_rate.current_text(), r.text) << r.fps;
    }
}

TEST(MenuStatusTest, SecondDisplayNeedsTwoDevices) {
    MenuFixture f;
    const agent::tray::Menu menu = build_menu(2, f.values);
    const auto& second = menu[5];
    ASSERT_EQ(second.text, "Display #2");
    for (int n : {0, 1, 2, 3}) {
        f.link.numberofdevice = n;
        EXPECT_EQ(second.is_enabled(), n >= 2) << n;
    }
}

TEST(MenuStatusTest, PlainEntryDoesNothing) {
    MenuFixture f;
    const agent::tray::Menu menu = build_menu(5, f.values);
    ASSERT_EQ(menu[2].text, "-------");
    Texts lines;
    {
        ConsoleCapture capture([&](std::string_view l) { lines.emplace_back(l); });
        menu[2].action();
    }
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(f.saves, 0);
    EXPECT_TRUE(menu[2].is_enabled());
}

}  // namespace
}  // namespace vorlo::testing
