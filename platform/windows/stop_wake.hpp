#pragma once
// Windows only, beside platform/stop_request.hpp: a window that a console stop
// request also wakes, so the thread that owns it need not poll the flag.
#include <windows.h>

namespace vorlo::platform::windows_os {

// From now on every stop request also posts `message` to `window`, after
// setting the flag; a null window ends that.
void wake_on_stop_request(HWND window, UINT message);
// The same for a thread's own loop, which may have no window (wine without a
// display makes none): `message` is posted to the thread `thread`; 0 ends it.
void wake_thread_on_stop_request(DWORD thread, UINT message);

// What the console handler does with one event: a stop request (Ctrl+C,
// Ctrl+Break, the console's close, log-off, shut-down) sets the flag, wakes
// the window and gives true; any other event gives false. For tests.
bool take_console_event(DWORD event);

}  // namespace vorlo::platform::windows_os
