#pragma once
// Whether the program runs under wine, for the few places where wine answers
// differently from Windows and the Linux host can tell the truth instead.
#include <string>

namespace vorlo::platform::windows_os {

// True when ntdll is wine's (it exports wine_get_version).
bool running_under_wine();

// A Linux path as wine shows it to Windows programs (the root on drive Z:):
// "/sys/class/net" gives L"Z:\\sys\\class\\net".
std::wstring host_path(const std::string& linux_path);

}  // namespace vorlo::platform::windows_os
