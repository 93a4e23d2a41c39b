// The sensor header on Windows. The hardware tree of a Windows PC comes from
// the sensor helper (agent/measure/helper_tree.hpp, started through
// sensor_helper_command), never from make_system_computer, which only
// reports that there is no tree of its own. File-system usage and the Enter
// prompt are real.
#include <windows.h>

#include "platform/console_target.hpp"
#include "platform/sensors.hpp"
#include "platform/windows/console_mode.hpp"
#include "platform/windows/win_text.hpp"

namespace vorlo::platform {

std::unique_ptr<GpuLibrary> load_nvidia_library(const std::string& /*folder*/) {
    return nullptr;  // NVIDIA cards are read by the sensor library in the helper
}

std::optional<FileSystemUsage> system_file_system_usage(const std::string& mount_point) {
    ULARGE_INTEGER total{};
    ULARGE_INTEGER free_bytes{};
    const std::wstring path = windows_os::widen(mount_point);
    if (path.empty() || !GetDiskFreeSpaceExW(path.c_str(), nullptr, &total, &free_bytes) ||
        total.QuadPart == 0) {
        return std::nullopt;
    }
    return FileSystemUsage{static_cast<double>(total.QuadPart),
                           static_cast<double>(total.QuadPart - free_bytes.QuadPart)};
}

std::unique_ptr<Computer> make_system_computer(SystemTreeOptions /*options*/) {
    throw SensorError(
        "the hardware tree of Windows comes from the sensor helper (sensor-helper.exe)");
}

void wait_for_enter(const std::string& prompt) {
    if (windows_os::prompt_needs_message_box(stdout_target() == ConsoleTarget::none,
                                             windows_os::has_visible_console())) {
        MessageBoxW(nullptr, windows_os::widen(prompt).c_str(), L"Vorlo Link",
                    MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        return;
    }
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // A console (or a character device such as NUL, which reads as ended);
    // a pipe, a file or no handle at all means nobody can press Enter.
    if (in == nullptr || in == INVALID_HANDLE_VALUE || GetFileType(in) != FILE_TYPE_CHAR) {
        return;
    }
    char c = 0;
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0 || c == '\n') {
            return;
        }
    }
}

}  // namespace vorlo::platform
