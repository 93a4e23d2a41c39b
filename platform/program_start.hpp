#pragma once
// Where the running program lives, and handing the process over to another
// program (the launchers that start the programs in the user's folder).
#include <filesystem>
#include <string>
#include <vector>

namespace vorlo::platform {

// The running program's executable file; empty when the system does not say.
std::filesystem::path own_executable();

// Runs `program` without arguments in `folder` in place of this process (same
// standard input and output). Returns only when that fails, with the reason.
std::string run_in_folder(const std::filesystem::path& program,
                          const std::filesystem::path& folder);

// Runs `program` with `arguments` (a plain list, no shell) in `folder`, with
// this process's standard input and output, and waits for it to end. Returns
// its exit status, or -1 with `error` set when it could not be started or
// did not end normally.
int run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& folder, std::string& error);

}  // namespace vorlo::platform
