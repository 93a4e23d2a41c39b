/*
 * Builds the whole tray menu of one model as a tree of MenuEntry values. Constant tables hold the
 * radio texts, numbers and firmware gates; add_radios turns each row into an entry by asking a
 * setter factory and a mark factory for closures over MenuValues. build_menu puts the title first,
 * adds the model's status lines and submenus, and ends with Quit. The tree is built once per call,
 * but its marks, gates and live texts read MenuValues whenever they are evaluated, so that object
 * must outlive the menu.
 */
#include "agent/tray/menu_trees.hpp"

#include <span>
#include <stdexcept>

#include "agent/core/update_notice.hpp"
#include "agent/tray/menu_factories.hpp"

namespace vorlo::agent::tray {
namespace {

// Compared exactly in add_radios, which works because ungated rows carry this very constant. A row
// with this gate gets no enable test at all.
constexpr double kNoGate = 0.0;

// One radio entry of a list: its text, its value and its firmware gate
// (kNoGate: always enabled).
struct Radio {
    const char* text;
    // Stored by the setter and compared by the mark test. Two rows with the same number over the
    // same value would both show the mark. Row order alone decides the display order, so numbers
    // need not ascend.
    int n;
    double gate = kNoGate;
};

// Display1 list (models 1 and 5): the labels name firmware versions, but no
// entry is gated.
constexpr Radio kDisplay1[] = {
    {"All", 1},
    {"CPU Meter", 2},
    {"GPU Meter", 3},
    {"GPU Temp Meter", 4},
    {"CPU/GPU Makes (FW 1.2+)", 5},
    {"Temp Monitor (FW 1.3+)", 6},
    {"Load Graph (FW 1.4+)", 7},
    {"Networks (FW 1.4+)", 8},
    {"Clock (FW 1.1+)", 9},
};

// Model 2, "Display #1". The four "(FW 1.6+)" entries open at firmware 1.5.
constexpr Radio kModel2[] = {
    {"All", 1},
    {"All with FPS (FW 1.6+)", 20, 1.5},
    {"FPS Only (FW 1.6+)", 21, 1.5},
    {"Dynamic CPU Graph (FW 1.6+)", 22, 1.5},
    {"Dynamic GPU Graph (FW 1.6+)", 23, 1.5},
    {"CPU Meter", 2},
    {"GPU Meter", 3},
    {"GPU Temp Meter", 4},
    {"CPU/GPU Makes (FW 1.2+)", 5, 1.2},
    {"Temp Monitor (FW 1.3+)", 6, 1.3},
    {"Load Graph (FW 1.4+)", 7, 1.4},
    {"Networks (FW 1.4+)", 8, 1.4},
    {"Coin Rotation (FW 1.5+)", 10, 1.5},
    {"BitCoin - BTC (FW 1.5+)", 11, 1.5},
    {"Ethereum - ETH (FW 1.5+)", 12, 1.5},
    {"Cardano - ADA (FW 1.5+)", 13, 1.5},
    {"BitKub - KUB (FW 1.5+)", 14, 1.5},
    {"LiteCoin - LTC (FW 1.5+)", 15, 1.5},
    {"DogeCoin - DOGE (FW 1.5+)", 16, 1.5},
    {"Clock (FW 1.1+)", 9, 1.1},
};

// Model 2, "Display #2": the first list without its four "(FW 1.6+)" entries.
constexpr Radio kModel2Second[] = {
    {"All", 1},
    {"CPU Meter", 2},
    {"GPU Meter", 3},
    {"GPU Temp Meter", 4},
    {"CPU/GPU Makes (FW 1.2+)", 5, 1.2},
    {"Temp Monitor (FW 1.3+)", 6, 1.3},
    {"Load Graph (FW 1.4+)", 7, 1.4},
    {"Networks (FW 1.4+)", 8, 1.4},
    {"Coin Rotation (FW 1.5+)", 10, 1.5},
    {"BitCoin - BTC (FW 1.5+)", 11, 1.5},
    {"Ethereum - ETH (FW 1.5+)", 12, 1.5},
    {"Cardano - ADA (FW 1.5+)", 13, 1.5},
    {"BitKub - KUB (FW 1.5+)", 14, 1.5},
    {"LiteCoin - LTC (FW 1.5+)", 15, 1.5},
    {"DogeCoin - DOGE (FW 1.5+)", 16, 1.5},
    {"Clock (FW 1.1+)", 9, 1.1},
};

// Model 3, "Display Mode", in four runs around its three submenus.
constexpr Radio kModel3Head[] = {
    {"Brief", 1},
    {"CPU Monitor", 2},
    {"GPU Monitor", 3},
};
// These numbers share currentdisplaymode with the other three runs, so they must stay distinct
// across all four: 13 belongs to "All Gauges" here, which is why the middle run goes from 12 to
// 14.
constexpr Radio kModel3Gauges[] = {
    {"All Gauges", 13},    {"CPU Load Gauge", 4}, {"GPU Load Gauge", 5},
    {"CPU Temp Gauge", 6}, {"GPU Temp Gauge", 7},
};
// "Stat Tables (FW 1.9+)" opens at firmware 1.85.
constexpr Radio kModel3Middle[] = {
    {"Chart and Bar", 8},
    {"Nerd Stats", 9},
    {"Rig Monitoring (FW 1.5+)", 10, 1.5},
    {"Disk Monitor (FW 1.6+)", 11, 1.6},
    {"Device Table (FW 1.6+)", 12, 1.6},
    {"Clock (FW 1.7+)", 14, 1.7},
    {"Mixed (FW 1.75+)", 16, 1.75},
    {"Segmented Gauges (FW 1.9+)", 23, 1.9},
    {"Stat Tables (FW 1.9+)", 24, 1.85},
};
// Selectable at every firmware version, whatever the submenu's label says.
constexpr Radio kModel3Vertical[] = {
    {"Summary", 26},
    {"Vertical Table", 27},
    {"CPU Gauge", 28},
    {"GPU Gauge", 29},
};
// Number 16 is left out because "Mixed" in the middle run uses it.
constexpr Radio kModel3Crypto[] = {
    {"Overview (6 Coins)", 15}, {"Coin #1 Detail", 17}, {"Coin #2 Detail", 18},
    {"Coin #3 Detail", 19},     {"Coin #4 Detail", 20}, {"Coin #5 Detail", 21},
    {"Coin #6 Detail", 22},
};

// Mode numbers have a meaning only within one model: 3 is "Temp (White/Black)" here but "GPU
// Meter" in the model 2 list.
constexpr Radio kModel6[] = {
    {"Temp + Load", 1},        {"Load Bar", 2},         {"Temp (White/Black)", 3},
    {"Temp (Black/White)", 4}, {"Temperature Only", 5},
};

// The unit list comes in two spellings, each shown as it is.
constexpr Radio kUnitsA[] = {{"Celcius (C)", 1}, {"Fareinheigh (F)", 2}};
// The numbers match kUnitsA, so a stored unit means the same under either spelling.
constexpr Radio kUnitsB[] = {{"Celcius (C)", 1}, {"Fahrenheit (F)", 2}};

constexpr Radio kRotation[] = {{"Off", 1}, {"On (All)", 2}, {"On (No Gauge)", 3}};
// The number is the time in seconds itself, not an index into the list.
constexpr Radio kRotationTime[] = {{"5 seconds", 5}, {"10 seconds", 10}, {"15 seconds", 15}};

using Setter = Action (*)(MenuValues&, int);
using Marker = Test (*)(MenuValues&, int);

// Appends to `into` rather than replacing it, so a caller can continue a list after a submenu.
// `set` and `mark` must work on the same value, or the mark would not move to the entry that was
// picked. For the row {"Load Graph (FW 1.4+)", 7, 1.4} the action stores 7, the mark shows while
// the value is 7, and the entry is enabled from hwver 1.4 on.
void add_radios(Menu& into, MenuValues& m, std::span<const Radio> list, Setter set, Marker mark) {
    for (const Radio& r : list) {
        MenuEntry e;
        e.kind = EntryKind::radio;
        e.text = r.text;
        e.action = set(m, r.n);
        e.marked = mark(m, r.n);
        if (r.gate != kNoGate) {
            e.enabled = checkversion(m, r.gate);
        }
        into.push_back(std::move(e));
    }
}

Menu radios(MenuValues& m, std::span<const Radio> list, Setter set, Marker mark) {
    Menu menu;
    add_radios(menu, m, list, set, mark);
    return menu;
}

// Without a test the submenu is always enabled. The test covers only the submenu entry itself; the
// children keep their own gates.
MenuEntry submenu(const char* text, Menu children, Test enabled = {}) {
    MenuEntry e;
    e.kind = EntryKind::submenu;
    e.text = text;
    e.children = std::move(children);
    e.enabled = std::move(enabled);
    return e;
}

MenuEntry title_line(int model) {
    MenuEntry e;
    e.kind = EntryKind::title;
    e.text = menu_title(model);
    return e;
}

// The text is fixed when the menu is built; a later change of its source does not show until the
// next build.
MenuEntry status_line(std::string text) {
    MenuEntry e;
    e.kind = EntryKind::status;
    e.text = std::move(text);
    return e;
}

// The function is kept and called at each current_text(), so this line can change while the menu
// exists.
MenuEntry status_line(TextFunction text_of) {
    MenuEntry e;
    e.kind = EntryKind::status;
    e.text_of = std::move(text_of);
    return e;
}

// The action does nothing but is set all the same, because calling an empty std::function throws
// std::bad_function_call.
MenuEntry plain(const char* text) {
    MenuEntry e;
    e.kind = EntryKind::plain;
    e.text = text;
    e.action = tray::action;
    return e;
}

MenuEntry quit() {
    MenuEntry e;
    e.kind = EntryKind::quit;
    e.text = "Quit";
    return e;
}

// The mode and the time are two separate values, and the time submenu has no enable test, so a
// time can be picked even while rotation is "Off".
MenuEntry rotation_list(MenuValues& m) {
    Menu list = radios(m, kRotation, set_rotation, get_rotation);
    list.push_back(
        submenu("Rotation Time", radios(m, kRotationTime, set_rotationtime, get_rotationtime)));
    return submenu("Mode Rotation", std::move(list));
}

// All four tables go through set_state and get_state, so at most one entry is marked in the whole
// tree, whether it sits at the top level or in a submenu. With currentdisplaymode at 28, only "CPU
// Gauge" under the vertical submenu is marked.
MenuEntry model3_list(MenuValues& m) {
    Menu list = radios(m, kModel3Head, set_state, get_state);
    list.push_back(submenu("Analog Gauges", radios(m, kModel3Gauges, set_state, get_state)));
    add_radios(list, m, kModel3Middle, set_state, get_state);
    list.push_back(
        submenu("Vertical Mode (FW 1.9+)", radios(m, kModel3Vertical, set_state, get_state)));
    list.push_back(
        submenu("Crypto Market (Kalo Model)", radios(m, kModel3Crypto, set_state, get_state)));
    return submenu("Display Mode", std::move(list));
}

TextFunction frame_rate_status(MenuValues& m) {
    return fpsstatus(m.frame_rate, 0);
}

}  // namespace

// Throws std::out_of_range for a model without a row, which also makes build_menu fail for it.
std::string menu_title(int model) {
    const ModelRow* row = model_row(model);
    if (row == nullptr) {
        throw std::out_of_range("no menu for model " + std::to_string(model));
    }
    return std::string(row->menu_prefix) + progversion + subversion;
}

Menu build_menu(int model, MenuValues& m) {
    Menu menu;
    // Comes before the switch, so an unknown model throws before any other entry is built.
    menu.push_back(title_line(model));
    switch (model) {
        case 1:
        case 5:
            menu.push_back(status_line(m.versionstring));
            if (model == 5) {
                menu.push_back(plain("-------"));
            }
            menu.push_back(submenu("Display1", radios(m, kDisplay1, set_state, get_state)));
            menu.push_back(submenu("Display Unit", radios(m, kUnitsA, set_temp, get_temp)));
            break;
        case 2:
            menu.push_back(status_line(m.versionstring));
            menu.push_back(status_line(getconnectstatus(m, 0)));
            menu.push_back(status_line(frame_rate_status(m)));
            menu.push_back(submenu("Display #1", radios(m, kModel2, set_state, get_state)));
            // Writes currentdisplaymode_2, so both displays can show a mark at once. The submenu
            // opens only while numberofdevice is at least 2, and the test is read live, so a
            // second device enables it without a rebuild.
            menu.push_back(submenu("Display #2", radios(m, kModel2Second, set_state2, get_state2),
                                   get_device(m, 2)));
            menu.push_back(submenu("Display Unit", radios(m, kUnitsA, set_temp, get_temp)));
            menu.push_back(rotation_list(m));
            break;
        case 3:
            menu.push_back(status_line(m.versionstring));
            menu.push_back(status_line(getconnectstatus(m, 0)));
            menu.push_back(status_line(frame_rate_status(m)));
            menu.push_back(model3_list(m));
            // Here the unit choice needs firmware 1.6, though the label does not say so: at hwver
            // 1.5 the submenu is disabled. The other models with this submenu leave it ungated.
            menu.push_back(submenu("Display Unit", radios(m, kUnitsB, set_temp, get_temp),
                                   checkversion(m, 1.6)));
            menu.push_back(rotation_list(m));
            break;
        case 4:
            menu.push_back(status_line(m.versionstring));
            break;
        case 6:
            menu.push_back(status_line(m.versionstring));
            menu.push_back(submenu("Display Mode", radios(m, kModel6, set_state, get_state)));
            break;
        case 7:
            break;  // no release message on this model
        default:
            break;  // title_line has thrown already
    }
    // Added after the switch, so every menu ends with it, even that of model 7, which has only the
    // title above it.
    menu.push_back(quit());
    return menu;
}

}  // namespace vorlo::agent::tray
