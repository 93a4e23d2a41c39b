#include <windows.h>

#include "platform/console_target.hpp"

namespace vorlo::platform {

namespace {

// Wine hands a program the Unix terminal it was started from as a character
// device that is not a Windows console; on Windows such a device is NUL.
bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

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

// A Windows handle number is not reused for the standard streams: a program
// without them simply has none.
void fill_closed_standard_streams() {}

}  // namespace vorlo::platform
