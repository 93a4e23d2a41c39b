// The sensor header on Windows, for now: the hardware tree of a Windows PC
// comes from a helper program that is not part of this build yet, so the
// system's tree reports that it cannot be built (the agent then ends with its
// "Mode 2 Fail" prompt) and the replay tree (TRAYLINK_SENSOR_REPLAY) is the
// way to run the agent. File-system usage and the Enter prompt are real.
#include <windows.h>

#include "platform/sensors.hpp"
#include "platform/windows/win_text.hpp"

namespace vorlo::platform {

std::unique_ptr<GpuLibrary> load_nvidia_library(const std::string& /*folder*/) {
    return nullptr;  // NVIDIA cards are read by the hardware helper, once it exists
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
        "no hardware sensor source on Windows in this build (set TRAYLINK_SENSOR_REPLAY to a "
        "replay file)");
}

void wait_for_enter() {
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
