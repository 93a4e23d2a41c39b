#pragma once
// Where the program's standard output goes: a person's terminal, something
// that keeps the lines (a pipe, a file, a socket), or nowhere (closed, or the
// system's null device), as when a desktop session starts the program.
namespace vorlo::platform {

enum class ConsoleTarget { terminal, pipe_or_file, none };

// Looks at standard output as it is now.
ConsoleTarget stdout_target();

// Points a closed standard output (and error) at the null device, so that a
// file or port opened later cannot take its place and receive stray output.
void fill_closed_standard_streams();

}  // namespace vorlo::platform
