/*
 * Renders a menu tree to lines of text by probing it: each radio entry is chosen and each enable
 * test is run over a range of firmware versions and device counts. MenuFixture supplies the state
 * that the entries read and write, so the tree under test must be built from the same fixture that
 * is passed to the renderer. Every probe puts the state back before the next entry is visited. The
 * marked functions only read, and collect the texts of the entries marked at that moment.
 */
#pragma once
// A menu with its own display state, device link and frame-rate state, and a
// textual rendering of a tree for table tests.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "agent/tray/menu_trees.hpp"
#include "common/console.hpp"

namespace vorlo::testing {

// `values` is built from the members above it, so it has to stay last. The save callback captures
// `this`: a copy of the fixture would still count its saves in the original.
struct MenuFixture {
    agent::DisplayState display;
    agent::DeviceLink link;
    agent::FrameRateState frame_rate;
    int saves = 0;
    agent::tray::MenuValues values{display, link, frame_rate, [this] { ++saves; },
                                   "This is the latest version build"};
};

inline const char* kind_name(agent::tray::EntryKind kind) {
    using agent::tray::EntryKind;
    switch (kind) {
        case EntryKind::title:
            return "title";
        case EntryKind::status:
            return "status";
        case EntryKind::radio:
            return "radio";
        case EntryKind::submenu:
            return "submenu";
        case EntryKind::plain:
            return "plain";
        case EntryKind::quit:
            return "quit";
    }
    return "?";
}

// "=<field>:<n>": the field that the radio entry's action sets, and to what.
inline std::string radio_value(MenuFixture& f, const agent::tray::MenuEntry& e) {
    // All fields are zeroed first, so that afterwards any non-zero one was set by the action.
    // Choosing "Clock" on the first display gives " =mode:9"; an action that wrote two fields
    // would show both and fail the table comparison.
    agent::DisplayState& d = f.display;
    struct Field {
        const char* name;
        std::atomic<int>* value;
    } fields[] = {{"mode", &d.currentdisplaymode},
                  {"mode2", &d.currentdisplaymode_2},
                  {"temp", &d.currentdisplaytemp},
                  {"rotation", &d.currentdisplayrotation},
                  {"rotationtime", &d.currentdisplayrotationtime}};
    int saved[5];
    for (int i = 0; i < 5; ++i) {
        saved[i] = fields[i].value->exchange(0);
    }
    const int saves = f.saves;
    EXPECT_FALSE(e.is_marked()) << e.text << " marked with every value at 0";
    {
        ConsoleCapture quiet([](std::string_view) {});
        e.action();
    }
    EXPECT_TRUE(e.is_marked()) << e.text << " not marked after its own choice";
    std::string out;
    for (int i = 0; i < 5; ++i) {
        const int v = fields[i].value->exchange(saved[i]);
        if (v != 0) {
            out += std::string(" =") + fields[i].name + ":" + std::to_string(v);
        }
    }
    // The probe's own save is taken back, so rendering leaves the count as it was.
    f.saves = saves;
    return out;
}

// " fw>=<v>" and " devices>=<n>" for an entry with an enable test.
inline std::string gates(MenuFixture& f, const agent::tray::MenuEntry& e) {
    if (!e.enabled) {
        return "";
    }
    const double hw = f.link.hwver.load();
    const int count = f.link.numberofdevice.load();
    std::string out;
    // Plenty of devices keeps a device test from hiding the firmware threshold; further down,
    // firmware 3.0 does the same for the device probe.
    f.link.numberofdevice = 99;
    for (double v : {0.9, 1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.75, 1.8, 1.85, 1.9, 2.0, 3.0}) {
        f.link.hwver = v;
        if (e.is_enabled()) {
            // An entry already enabled at 0.9 has no firmware gate and gets no suffix. A threshold
            // of 1.85 fails at 1.8, opens at 1.85 and must be closed again at 1.849, which shows
            // that it does not lie between two probes.
            if (v > 0.9) {
                std::ostringstream text;
                text << " fw>=" << v;
                out += text.str();
                f.link.hwver = v - 0.001;
                EXPECT_FALSE(e.is_enabled()) << e.text << " enabled just below " << v;
            }
            break;
        }
    }
    f.link.hwver = 3.0;
    for (int n = 0; n <= 3; ++n) {
        f.link.numberofdevice = n;
        if (e.is_enabled()) {
            if (n > 0) {
                out += " devices>=" + std::to_string(n);
            }
            break;
        }
    }
    f.link.hwver = hw;
    f.link.numberofdevice = count;
    return out;
}

inline void render_into(MenuFixture& f, const agent::tray::Menu& menu, int depth,
                        std::vector<std::string>& lines) {
    using agent::tray::EntryKind;
    for (const agent::tray::MenuEntry& e : menu) {
        std::string line(static_cast<std::size_t>(depth) * 2, ' ');
        line += kind_name(e.kind);
        line += " " + e.current_text();
        if (e.kind == EntryKind::title || e.kind == EntryKind::status) {
            EXPECT_FALSE(e.is_enabled()) << e.current_text();
        }
        if (e.kind == EntryKind::radio) {
            line += radio_value(f, e);
        } else {
            // Only radio entries may carry a mark test.
            EXPECT_FALSE(e.marked) << e.text << " has a mark test";
        }
        line += gates(f, e);
        lines.push_back(line);
        if (e.kind == EntryKind::submenu) {
            render_into(f, e.children, depth + 1, lines);
        } else {
            EXPECT_TRUE(e.children.empty());
        }
    }
}

inline std::vector<std::string> render(MenuFixture& f, const agent::tray::Menu& menu) {
    std::vector<std::string> lines;
    render_into(f, menu, 0, lines);
    return lines;
}

// Depth first, so a marked parent would come before its marked children.
inline void marked_into(const agent::tray::Menu& menu, std::vector<std::string>& out) {
    for (const agent::tray::MenuEntry& e : menu) {
        if (e.is_marked()) {
            out.push_back(e.text);
        }
        marked_into(e.children, out);
    }
}

inline std::vector<std::string> marked(const agent::tray::Menu& menu) {
    std::vector<std::string> out;
    marked_into(menu, out);
    return out;
}

}  // namespace vorlo::testing
