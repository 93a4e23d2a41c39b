#pragma once
// Small factories that make one menu entry's action, mark test, enable test
// or text function, each keeping the one value it was given.
//
// Setters run on the tray thread: they replace one value, save the display
// state (except the rotation time) and print their console line. Tests and
// text functions only read single atomic values.
#include "agent/tray/menu_entry.hpp"
#include "agent/tray/menu_values.hpp"

namespace vorlo::agent::tray {

Action set_state(MenuValues& m, int v);  // currentdisplaymode = v, save, "Change display mode to v"
Test get_state(MenuValues& m, int v);    // currentdisplaymode == v
Action set_state2(MenuValues& m,
                  int v);  // currentdisplaymode_2 = v, save, "Change display mode to v"
Test get_state2(MenuValues& m, int v);  // currentdisplaymode_2 == v
Action set_temp(MenuValues& m, int v);  // currentdisplaytemp = v, save, "Change temp mode to v"
Test get_temp(MenuValues& m, int v);    // currentdisplaytemp == v
Action set_rotation(MenuValues& m,
                    int v);  // currentdisplayrotation = v, save, "Change display mode to v"
Test get_rotation(MenuValues& m, int v);        // currentdisplayrotation == v
Action set_rotationtime(MenuValues& m, int v);  // currentdisplayrotationtime = v; no save, no line
Test get_rotationtime(MenuValues& m, int v);    // currentdisplayrotationtime == v
Test checkversion(MenuValues& m, double v);     // hwver >= v
Test get_device(MenuValues& m, int v);          // numberofdevice >= v
TextFunction getconnectstatus(MenuValues& m, int v);  // connectstatus; v ignored

// The plain entry's action: does nothing.
void action();

}  // namespace vorlo::agent::tray
