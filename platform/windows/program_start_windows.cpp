/*
 * Finds the path of the running executable and starts other programs in a chosen folder, waiting
 * for each to end. Both starters build a quoted command line, let the child inherit handles, and
 * close the thread and process handles themselves. They differ at the end: one ends this process
 * with the child's status, the other hands that status back to its caller.
 */
#include <windows.h>

#include <string>

#include "platform/program_start.hpp"

namespace vorlo::platform {

std::filesystem::path own_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        // A length equal to the buffer size means the path was cut off, so only a shorter one is
        // accepted; otherwise the buffer doubles, 260 to 520 and so on.
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Windows has no exec: the program is started with the same standard handles
// and this process waits for it and ends with its exit status.
std::string run_in_folder(const std::filesystem::path& program,
                          const std::filesystem::path& folder) {
    std::wstring command = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.c_str(), &startup, &process) == 0) {
        return "cannot start " + program.string() + " (error " + std::to_string(GetLastError()) +
               ")";
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    // ExitProcess does not return, so a caller gets a string back only when the start failed.
    ExitProcess(status);
}

int run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& folder, std::string& error) {
    // Each argument quoted; the programs' own arguments hold no quotes.
    std::wstring command = L"\"" + program.wstring() + L"\"";
    for (const std::string& a : arguments) {
        command += L" \"" + std::filesystem::path(a).wstring() + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.c_str(), &startup, &process) == 0) {
        // The error text is written on this path alone; after a successful start it keeps what the
        // caller had in it.
        error =
            "cannot start " + program.string() + " (error " + std::to_string(GetLastError()) + ")";
        return -1;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

}  // namespace vorlo::platform
