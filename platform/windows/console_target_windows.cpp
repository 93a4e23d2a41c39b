// The console on Windows. Started from the desktop, the GUI-subsystem twins
// of the programs have no console and no standard handles at all; the
// console programs started from cmd, PowerShell or Windows Terminal share
// that console, whose settings are put back as the process ends.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/console_target.hpp"
#include "platform/windows/console_mode.hpp"
#include "platform/windows/win_text.hpp"

namespace vorlo::platform {

namespace {

// Wine hands a program the Unix terminal it was started from as a character
// device that is not a Windows console; on Windows such a device is NUL.
bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// What prepare_console changed, to be put back.
std::atomic<bool> g_prepared{false};
std::atomic<UINT> g_output_code_page{0};
std::atomic<HANDLE> g_console_input{nullptr};
std::atomic<DWORD> g_input_mode{0};

void restore_console() {
    if (!g_prepared.exchange(false)) {
        return;
    }
    if (const UINT page = g_output_code_page.load(); page != 0) {
        SetConsoleOutputCP(page);
    }
    if (HANDLE in = g_console_input.exchange(nullptr)) {
        SetConsoleMode(in, g_input_mode.load());
    }
}

}  // namespace

namespace windows_os {

DWORD input_mode_without_quick_edit(DWORD mode) {
    return (mode & ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE)) | ENABLE_EXTENDED_FLAGS;
}

bool has_visible_console() {
    return GetConsoleWindow() != nullptr;
}

bool prompt_needs_message_box(bool lines_unseen, bool visible_console) {
    return lines_unseen && !visible_console;
}

}  // namespace windows_os

ConsoleTarget stdout_target() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        return ConsoleTarget::none;  // a program started without a console
    }
    switch (GetFileType(out)) {
        case FILE_TYPE_CHAR: {
            DWORD mode = 0;
            if (GetConsoleMode(out, &mode) != 0 || under_wine()) {
                return ConsoleTarget::terminal;
            }
            return ConsoleTarget::none;  // the NUL device
        }
        case FILE_TYPE_DISK:
        case FILE_TYPE_PIPE:
            return ConsoleTarget::pipe_or_file;
        default:
            return ConsoleTarget::none;
    }
}

bool console_less_program() {
    const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

// A Windows handle number is not reused for the standard streams: a program
// without them simply has none.
void fill_closed_standard_streams() {}

void prepare_console() {
    DWORD mode = 0;
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE || GetConsoleMode(out, &mode) == 0) {
        return;  // no console shows the lines (none, a pipe, a file, wine's terminal)
    }
    if (g_prepared.exchange(true)) {
        return;
    }
    // The lines are UTF-8; the console's own code page is the OEM one.
    const UINT page = GetConsoleOutputCP();
    if (page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0) {
        g_output_code_page.store(page);
    }
    // The console's input buffer, even when standard input is redirected.
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD input_mode = 0;
    if (in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &input_mode) != 0) {
        if (SetConsoleMode(in, windows_os::input_mode_without_quick_edit(input_mode)) != 0) {
            g_input_mode.store(input_mode);
            g_console_input.store(in);
            return;
        }
    }
    if (in != INVALID_HANDLE_VALUE) {
        CloseHandle(in);
    }
}

void tell_user(const std::string& title, const std::string& text) {
    if (stdout_target() == ConsoleTarget::none && !windows_os::has_visible_console()) {
        std::thread([wide_title = windows_os::widen(title), wide_text = windows_os::widen(text)] {
            MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(),
                        MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
        }).detach();
        return;
    }
    const std::string line = title + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void end_process_now(int status) {
    std::fflush(nullptr);
    restore_console();
    // Unlike ExitProcess, no library's clean-up runs and no thread is waited
    // for: the process is gone before a worker can write again.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);
}

}  // namespace vorlo::platform

// The loader calls the program's TLS callbacks with DLL_PROCESS_DETACH as the
// process ends through ExitProcess (a return from main, exit, _Exit): the
// console is put back then too.
extern "C" {
static void NTAPI vorlo_console_at_exit(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_PROCESS_DETACH) {
        vorlo::platform::restore_console();
    }
}
__attribute__((section(".CRT$XLV"), used)) PIMAGE_TLS_CALLBACK vorlo_console_at_exit_entry =
    vorlo_console_at_exit;
}
