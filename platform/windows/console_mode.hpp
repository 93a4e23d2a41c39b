#pragma once
// Windows only, beside platform/console_target.hpp: the decisions about the
// console that a test can check without one.
#include <windows.h>

namespace vorlo::platform::windows_os {

// The console input mode with quick-edit selection off. A change of the
// quick-edit flag takes only with ENABLE_EXTENDED_FLAGS set in the same call.
DWORD input_mode_without_quick_edit(DWORD mode);

// Whether the process has a console that a person can see and type into:
// one with a window (a console started with CREATE_NO_WINDOW has none, a
// GUI program started from the desktop has no console at all).
bool has_visible_console();

// Where a prompt that waits for Enter must go: true when its line went where
// nobody reads it (standard output leads nowhere or to the log) and the
// process has no console that a person sees, so the prompt becomes a message
// box. A pipe or a file for standard output keeps the console's behaviour.
bool prompt_needs_message_box(bool lines_unseen, bool visible_console);

}  // namespace vorlo::platform::windows_os
