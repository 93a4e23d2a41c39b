#pragma once
// Text at the Windows API boundary: the API speaks UTF-16, the rest of the
// program UTF-8.
#include <string>
#include <string_view>

namespace vorlo::platform::windows_os {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message for an error code (GetLastError, a WinHTTP or Winsock
// code), without its trailing line end; "error N" when the system has none.
std::string error_text(unsigned long code);

// The value of an environment variable as UTF-8, read through the wide
// environment so that it does not depend on the process's code page; empty
// when unset (use has_env to tell unset from empty).
std::string env_utf8(const wchar_t* name);
bool has_env(const wchar_t* name);

}  // namespace vorlo::platform::windows_os
