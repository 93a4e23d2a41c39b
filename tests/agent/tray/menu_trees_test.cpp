// The seven menu trees: entries, kinds, values, gates.
#include <gtest/gtest.h>

#include <stdexcept>

#include "agent/tray/menu_trees.hpp"
#include "tests/agent/tray/menu_harness.hpp"

namespace vorlo::testing {
namespace {

using agent::tray::build_menu;
using Lines = std::vector<std::string>;

// Children of a first-level submenu, hence the two spaces. No line has a gate suffix, so these
// entries must be enabled at every probed firmware version, whatever their texts say. Shared by
// models 1 and 5.
const Lines kDisplay1 = {
    "  radio All =mode:1",
    "  radio CPU Meter =mode:2",
    "  radio GPU Meter =mode:3",
    "  radio GPU Temp Meter =mode:4",
    "  radio CPU/GPU Makes (FW 1.2+) =mode:5",
    "  radio Temp Monitor (FW 1.3+) =mode:6",
    "  radio Load Graph (FW 1.4+) =mode:7",
    "  radio Networks (FW 1.4+) =mode:8",
    "  radio Clock (FW 1.1+) =mode:9",
};

// Texts are compared letter by letter. Model 3 words its second unit differently and therefore
// spells out its own two lines instead of using these.
const Lines kUnitsA = {
    "  radio Celcius (C) =temp:1",
    "  radio Fareinheigh (F) =temp:2",
};

// Unlike the two lists above, this one brings its own top-level submenu line, so it is joined in
// without a heading. The times are a submenu inside it, indented by four spaces.
const Lines kRotation = {
    "submenu Mode Rotation",
    "  radio Off =rotation:1",
    "  radio On (All) =rotation:2",
    "  radio On (No Gauge) =rotation:3",
    "  submenu Rotation Time",
    "    radio 5 seconds =rotationtime:5",
    "    radio 10 seconds =rotationtime:10",
    "    radio 15 seconds =rotationtime:15",
};

// Appends the parts in the order given. A tree is one flat list in which a submenu line is
// directly followed by its children, so the order of the parts is the order of the menu.
Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Must agree with the version string that MenuFixture puts into its values, with the kind in
// front.
const char* kRelease = "status This is the latest version build";

// What render() must produce for a model in a fresh fixture. A line is two spaces per level, the
// kind, the text, then for a radio entry the field and value it sets, then its gates. "  radio
// Networks (FW 1.4+) =mode2:8 fw>=1.4" is a first-level child that stores 8 in
// currentdisplaymode_2 and is greyed below firmware 1.4.
Lines expected_tree(int model) {
    switch (model) {
        case 1:
            return join({{"title Vorlo ULMET 1.40E", kRelease, "submenu Display1"},
                         kDisplay1,
                         {"submenu Display Unit"},
                         kUnitsA,
                         {"quit Quit"}});
        case 2:
            // The two extra status lines show what an untouched device link and frame-rate state
            // give. Display #2 repeats the entries of Display #1 with the same numbers and gates,
            // except for modes 20 to 23, and writes mode2 instead of mode. The device gate sits on
            // the submenu alone; its children show only their firmware gates. The numbers do not
            // follow the menu order: 20 to 23 come right after 1, and 9 is last.
            return join({{"title Vorlo TAMSO 1.40E",
                          kRelease,
                          "status Connecting...",
                          "status RTSS Found! 3D Game not found.",
                          "submenu Display #1",
                          "  radio All =mode:1",
                          "  radio All with FPS (FW 1.6+) =mode:20 fw>=1.5",
                          "  radio FPS Only (FW 1.6+) =mode:21 fw>=1.5",
                          "  radio Dynamic CPU Graph (FW 1.6+) =mode:22 fw>=1.5",
                          "  radio Dynamic GPU Graph (FW 1.6+) =mode:23 fw>=1.5",
                          "  radio CPU Meter =mode:2",
                          "  radio GPU Meter =mode:3",
                          "  radio GPU Temp Meter =mode:4",
                          "  radio CPU/GPU Makes (FW 1.2+) =mode:5 fw>=1.2",
                          "  radio Temp Monitor (FW 1.3+) =mode:6 fw>=1.3",
                          "  radio Load Graph (FW 1.4+) =mode:7 fw>=1.4",
                          "  radio Networks (FW 1.4+) =mode:8 fw>=1.4",
                          "  radio Coin Rotation (FW 1.5+) =mode:10 fw>=1.5",
                          "  radio BitCoin - BTC (FW 1.5+) =mode:11 fw>=1.5",
                          "  radio Ethereum - ETH (FW 1.5+) =mode:12 fw>=1.5",
                          "  radio Cardano - ADA (FW 1.5+) =mode:13 fw>=1.5",
                          "  radio BitKub - KUB (FW 1.5+) =mode:14 fw>=1.5",
                          "  radio LiteCoin - LTC (FW 1.5+) =mode:15 fw>=1.5",
                          "  radio DogeCoin - DOGE (FW 1.5+) =mode:16 fw>=1.5",
                          "  radio Clock (FW 1.1+) =mode:9 fw>=1.1",
                          "submenu Display #2 devices>=2",
                          "  radio All =mode2:1",
                          "  radio CPU Meter =mode2:2",
                          "  radio GPU Meter =mode2:3",
                          "  radio GPU Temp Meter =mode2:4",
                          "  radio CPU/GPU Makes (FW 1.2+) =mode2:5 fw>=1.2",
                          "  radio Temp Monitor (FW 1.3+) =mode2:6 fw>=1.3",
                          "  radio Load Graph (FW 1.4+) =mode2:7 fw>=1.4",
                          "  radio Networks (FW 1.4+) =mode2:8 fw>=1.4",
                          "  radio Coin Rotation (FW 1.5+) =mode2:10 fw>=1.5",
                          "  radio BitCoin - BTC (FW 1.5+) =mode2:11 fw>=1.5",
                          "  radio Ethereum - ETH (FW 1.5+) =mode2:12 fw>=1.5",
                          "  radio Cardano - ADA (FW 1.5+) =mode2:13 fw>=1.5",
                          "  radio BitKub - KUB (FW 1.5+) =mode2:14 fw>=1.5",
                          "  radio LiteCoin - LTC (FW 1.5+) =mode2:15 fw>=1.5",
                          "  radio DogeCoin - DOGE (FW 1.5+) =mode2:16 fw>=1.5",
                          "  radio Clock (FW 1.1+) =mode2:9 fw>=1.1",
                          "submenu Display Unit"},
                         kUnitsA,
                         kRotation,
                         {"quit Quit"}});
        case 3:
            // Modes run from 1 to 29 without 25, spread over the list and its three submenus: the
            // gauges hold 13 and 4 to 7, the vertical modes 26 to 29, the crypto pages 15 and 17
            // to 22. Those submenus and their children have no gate of their own. For the display
            // unit it is the submenu that is gated, at 1.6, and not the two units in it.
            return join({{"title Vorlo VASK/Morrow/Lenta 1.40E",
                          kRelease,
                          "status Connecting...",
                          "status RTSS Found! 3D Game not found.",
                          "submenu Display Mode",
                          "  radio Brief =mode:1",
                          "  radio CPU Monitor =mode:2",
                          "  radio GPU Monitor =mode:3",
                          "  submenu Analog Gauges",
                          "    radio All Gauges =mode:13",
                          "    radio CPU Load Gauge =mode:4",
                          "    radio GPU Load Gauge =mode:5",
                          "    radio CPU Temp Gauge =mode:6",
                          "    radio GPU Temp Gauge =mode:7",
                          "  radio Chart and Bar =mode:8",
                          "  radio Nerd Stats =mode:9",
                          "  radio Rig Monitoring (FW 1.5+) =mode:10 fw>=1.5",
                          "  radio Disk Monitor (FW 1.6+) =mode:11 fw>=1.6",
                          "  radio Device Table (FW 1.6+) =mode:12 fw>=1.6",
                          "  radio Clock (FW 1.7+) =mode:14 fw>=1.7",
                          "  radio Mixed (FW 1.75+) =mode:16 fw>=1.75",
                          "  radio Segmented Gauges (FW 1.9+) =mode:23 fw>=1.9",
                          "  radio Stat Tables (FW 1.9+) =mode:24 fw>=1.85",
                          "  submenu Vertical Mode (FW 1.9+)",
                          "    radio Summary =mode:26",
                          "    radio Vertical Table =mode:27",
                          "    radio CPU Gauge =mode:28",
                          "    radio GPU Gauge =mode:29",
                          "  submenu Crypto Market (Kalo Model)",
                          "    radio Overview (6 Coins) =mode:15",
                          "    radio Coin #1 Detail =mode:17",
                          "    radio Coin #2 Detail =mode:18",
                          "    radio Coin #3 Detail =mode:19",
                          "    radio Coin #4 Detail =mode:20",
                          "    radio Coin #5 Detail =mode:21",
                          "    radio Coin #6 Detail =mode:22",
                          "submenu Display Unit fw>=1.6",
                          "  radio Celcius (C) =temp:1",
                          "  radio Fahrenheit (F) =temp:2"},
                         kRotation,
                         {"quit Quit"}});
        // No choices at all: the release line is the only thing between title and quit.
        case 4:
            return {"title Vorlo PERRIN 1.40E", kRelease, "quit Quit"};
        case 5:
            // Apart from the title, this is model 1 with a plain separator line, which moves the
            // submenus down by one index.
            return join({{"title Vorlo TAMSO 1.40E", kRelease, "plain -------", "submenu Display1"},
                         kDisplay1,
                         {"submenu Display Unit"},
                         kUnitsA,
                         {"quit Quit"}});
        case 6:
            // No space stands before the version here or in model 7, and the comparison is exact.
            // There is no unit or rotation submenu, so only the mode can be chosen.
            return {"title Vorlo FENN1.40E",
                    kRelease,
                    "submenu Display Mode",
                    "  radio Temp + Load =mode:1",
                    "  radio Load Bar =mode:2",
                    "  radio Temp (White/Black) =mode:3",
                    "  radio Temp (Black/White) =mode:4",
                    "  radio Temperature Only =mode:5",
                    "quit Quit"};
        case 7:
            // The one model without a release line.
            return {"title Vorlo Torro1.40E", "quit Quit"};
    }
    // Not reached by the parameters used below. A model added to the range without a case here
    // would be compared with an empty list and fail.
    return {};
}

// The parameter is the model number.
class MenuTree : public ::testing::TestWithParam<int> {};

// One comparison covers order, nesting, texts, kinds, stored values and gates, because render()
// tries out every entry. Its inner expectations on marks and enabling are reported by this test
// too.
TEST_P(MenuTree, EntriesKindsValuesAndGates) {
    MenuFixture f;
    const agent::tray::Menu menu = build_menu(GetParam(), f.values);
    EXPECT_EQ(render(f, menu), expected_tree(GetParam()));
}

// The end of Range is exclusive, so this runs models 1 to 7.
INSTANTIATE_TEST_SUITE_P(AllModels, MenuTree, ::testing::Range(1, 8));

TEST(MenuTreeTest, ModelOutsideTheTableHasNoMenu) {
    MenuFixture f;
    // 0 and 8 are the direct neighbours of the valid range; -3 shows that a negative number is
    // refused as well.
    for (int model : {0, 8, -3}) {
        EXPECT_THROW(build_menu(model, f.values), std::out_of_range) << model;
    }
}

// The release line keeps the text it was built with, unlike the connection and frame-rate lines,
// which read their state each time they are asked. A changed version string therefore needs a new
// tree to show up.
TEST(MenuTreeTest, ReleaseMessageIsTakenWhenTheTreeIsBuilt) {
    MenuFixture f;
    f.values.versionstring = "A newer version 1.41 available!";
    const agent::tray::Menu menu = build_menu(4, f.values);
    f.values.versionstring = "changed later";
    EXPECT_EQ(menu[1].current_text(), "A newer version 1.41 available!");
}

// Before the first handshake (0.9) every gated entry is greyed; exact
// thresholds open them.
TEST(MenuTreeTest, FirmwareGatesAtTheirEdges) {
    // Both trees are built from one fixture and read the same device link, so a single firmware
    // assignment moves the gates of both.
    MenuFixture f;
    const agent::tray::Menu m2 = build_menu(2, f.values);
    const agent::tray::Menu m3 = build_menu(3, f.values);
    // In both trees index 4 is the first submenu, after title, release line and two status lines.
    // The indices are tied to the present order; the text assertions below stop the test if an
    // entry moves, before it checks the wrong one.
    const auto& fps_only = m2[4].children[2];              // "FPS Only (FW 1.6+)"
    const auto& unit3 = m3[5];                             // model 3 "Display Unit"
    const auto& segmented = m3[4].children[11];            // "Segmented Gauges (FW 1.9+)"
    const auto& stat_tables = m3[4].children[12];          // "Stat Tables (FW 1.9+)"
    const auto& summary = m3[4].children[13].children[0];  // "Summary"
    ASSERT_EQ(fps_only.text, "FPS Only (FW 1.6+)");
    ASSERT_EQ(unit3.text, "Display Unit");
    ASSERT_EQ(segmented.text, "Segmented Gauges (FW 1.9+)");
    ASSERT_EQ(stat_tables.text, "Stat Tables (FW 1.9+)");
    ASSERT_EQ(summary.text, "Summary");
    // Each threshold appears as an exact value, so "at least" is told apart from "more than". At
    // 1.85 Stat Tables is open while Segmented Gauges stays greyed until 1.9.
    struct Row {
        double hwver;
        bool fps_only, unit3, segmented, stat_tables;
    } rows[] = {
        {0.9, false, false, false, false}, {1.5, true, false, false, false},
        {1.6, true, true, false, false},   {1.85, true, true, false, true},
        {1.9, true, true, true, true},
    };
    for (const Row& r : rows) {
        f.link.hwver = r.hwver;
        EXPECT_EQ(fps_only.is_enabled(), r.fps_only) << r.hwver;
        EXPECT_EQ(unit3.is_enabled(), r.unit3) << r.hwver;
        EXPECT_EQ(segmented.is_enabled(), r.segmented) << r.hwver;
        EXPECT_EQ(stat_tables.is_enabled(), r.stat_tables) << r.hwver;
        // An entry without an enable test stays enabled, even at 0.9.
        EXPECT_TRUE(summary.is_enabled()) << r.hwver;
    }
}

}  // namespace
}  // namespace vorlo::testing
