/*
 * Converts text between UTF-8 and UTF-16 and builds on that to give system messages and
 * environment values as UTF-8. The conversions and the environment read call the system twice,
 * first for the size and then for the data. Failures give an empty string, except that an error
 * code always yields some text.
 */
#include "platform/windows/win_text.hpp"

#include <windows.h>

#include <climits>
#include <vector>

namespace vorlo::platform::windows_os {

std::wstring widen(std::string_view utf8) {
    // The API counts in int and rejects a zero length, so both cases end here.
    if (utf8.empty() || utf8.size() > INT_MAX) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    // With an explicit length no terminator is counted, so `n` is exactly the size of the result.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (n <= 0) {
        return {};
    }
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty() || utf16.size() > INT_MAX) {
        return {};
    }
    const int size = static_cast<int>(utf16.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::string error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE source = nullptr;
    if (code >= 12000 && code < 12200) {
        // WinHTTP's codes live in its own message table.
        source = GetModuleHandleW(L"winhttp.dll");
        // With both flags set the module's table is searched before the system's. If the DLL is
        // not loaded, only the system's is used.
        if (source != nullptr) {
            flags |= FORMAT_MESSAGE_FROM_HMODULE;
        }
    }
    const DWORD n =
        FormatMessageW(flags, source, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n > 0 && buffer != nullptr) {
        text = narrow(std::wstring_view(buffer, n));
    }
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    if (text.empty()) {
        text = "error " + std::to_string(code);
    }
    return text;
}

bool has_env(const wchar_t* name) {
    return GetEnvironmentVariableW(name, nullptr, 0) > 0 ||
           GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

std::string env_utf8(const wchar_t* name) {
    SetLastError(ERROR_SUCCESS);
    const DWORD need = GetEnvironmentVariableW(name, nullptr, 0);
    if (need == 0) {
        return {};
    }
    // `need` includes the terminator, while `got` below does not: "abc" gives 4, then 3.
    std::vector<wchar_t> value(need);
    const DWORD got = GetEnvironmentVariableW(name, value.data(), need);
    // An empty value gives 0; `got >= need` means the variable grew between the two calls.
    if (got == 0 || got >= need) {
        return {};
    }
    return narrow(std::wstring_view(value.data(), got));
}

}  // namespace vorlo::platform::windows_os
