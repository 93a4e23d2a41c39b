#pragma once
// Where the program's standard output goes: a person's terminal, something
// that keeps the lines (a pipe, a file, a socket), or nowhere (closed, or the
// system's null device), as when a desktop session starts the program.
#include <string>

namespace vorlo::platform {

enum class ConsoleTarget { terminal, pipe_or_file, none };

// Looks at standard output as it is now.
ConsoleTarget stdout_target();

// True for a program the system starts without a console of its own: a
// Windows GUI-subsystem build (the desktop entries' twins). False on Linux.
bool console_less_program();

// Points a closed standard output (and error) at the null device, so that a
// file or port opened later cannot take its place and receive stray output.
void fill_closed_standard_streams();

// Makes a console that shows the lines fit for them while the program runs.
// Windows: UTF-8 output, and the console's quick-edit selection off (while a
// selection stands the console holds every write); both are put back as the
// process ends. Nothing on Linux, whose terminals take UTF-8 and never hold
// a writer for a selection.
void prepare_console();

// Tells the user something that must not go unseen. Without a console on
// Windows: a message box on a thread of its own (the caller never waits for
// it); otherwise one line on standard error.
void tell_user(const std::string& title, const std::string& text);

// Ends the process at once with `status`: standard output flushed, the
// console as prepare_console found it, no waiting for other threads and no
// clean-up.
[[noreturn]] void end_process_now(int status);

}  // namespace vorlo::platform
