/*
 * Detects wine by an export of ntdll and rewrites Linux paths for it.
 */
#include "platform/windows/wine_host.hpp"

#include <windows.h>

#include "platform/windows/win_text.hpp"

namespace vorlo::platform::windows_os {

bool running_under_wine() {
    // Looked up on the first call only; later calls return the stored answer.
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

std::wstring host_path(const std::string& linux_path) {
    // Expects an absolute path, whose leading slash becomes the backslash after the drive.
    std::wstring path = L"Z:" + widen(linux_path);
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

}  // namespace vorlo::platform::windows_os
