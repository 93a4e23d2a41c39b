/*
 * Turns references to the atomic values inside MenuValues into small closures for the menu:
 * setters that store a number, and tests and a text function that load the value anew at each
 * call. The closures hold references, not copies, so the MenuValues object must outlive every menu
 * built from them. A mark therefore follows its value whoever changes it, without a rebuild of the
 * menu.
 */
#include "agent/tray/menu_factories.hpp"

#include <atomic>
#include <string>

#include "common/console.hpp"

namespace vorlo::agent::tray {
namespace {

// Sets `value` to v, saves the display state and prints `line` followed by v.
Action saving_setter(MenuValues& m, std::atomic<int>& value, int v, const char* line) {
    return [&m, &value, v, line] {
        value.store(v);
        // Saving is optional. The store comes first, so a save that reads the value finds the new
        // one.
        if (m.save) {
            m.save();
        }
        console_line(line + std::to_string(v));
    };
}

Test equals(const std::atomic<int>& value, int v) {
    return [&value, v] { return value.load() == v; };
}

}  // namespace

Action set_state(MenuValues& m, int v) {
    return saving_setter(m, m.display.currentdisplaymode, v, "Change display mode to ");
}
Test get_state(MenuValues& m, int v) {
    return equals(m.display.currentdisplaymode, v);
}

// Prints the same words as set_state, so the console line does not tell which of the two modes
// changed.
Action set_state2(MenuValues& m, int v) {
    return saving_setter(m, m.display.currentdisplaymode_2, v, "Change display mode to ");
}
Test get_state2(MenuValues& m, int v) {
    return equals(m.display.currentdisplaymode_2, v);
}

Action set_temp(MenuValues& m, int v) {
    return saving_setter(m, m.display.currentdisplaytemp, v, "Change temp mode to ");
}
Test get_temp(MenuValues& m, int v) {
    return equals(m.display.currentdisplaytemp, v);
}

Action set_rotation(MenuValues& m, int v) {
    return saving_setter(m, m.display.currentdisplayrotation, v, "Change display mode to ");
}
Test get_rotation(MenuValues& m, int v) {
    return equals(m.display.currentdisplayrotation, v);
}

Action set_rotationtime(MenuValues& m, int v) {
    std::atomic<int>& value = m.display.currentdisplayrotationtime;
    return [&value, v] { value.store(v); };
}
Test get_rotationtime(MenuValues& m, int v) {
    return equals(m.display.currentdisplayrotationtime, v);
}

// The bound is inclusive: with v = 1.5, an hwver of 1.4 gives false and 1.5 gives true.
Test checkversion(MenuValues& m, double v) {
    const std::atomic<double>& hwver = m.link.hwver;
    return [&hwver, v] { return hwver.load() >= v; };
}

Test get_device(MenuValues& m, int v) {
    const std::atomic<int>& count = m.link.numberofdevice;
    return [&count, v] { return count.load() >= v; };
}

TextFunction getconnectstatus(MenuValues& m, int /*v*/) {
    const AtomicText& status = m.link.connectstatus;
    return [&status] { return status.load(); };
}

void action() {}

}  // namespace vorlo::agent::tray
