// A second program for the Windows platform tests, run beside the test:
//   test_peer section NAME SIZE   publishes the named section NAME of SIZE
//                                 bytes (byte i holds i % 251), prints
//                                 "READY", and ends when its input ends or
//                                 a line arrives
//   test_peer open PORT           opens the serial port, closes it and prints
//                                 "open"; else "busy", "not found" or
//                                 "error: ..."
//   test_peer hold FILE           opens FILE for reading, sharing it only for
//                                 reading and deleting (as a running program
//                                 holds its .exe), prints "READY", and ends
//                                 when its input ends or a line arrives
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/serial_port.hpp"
#include "platform/windows/serial_windows.hpp"

namespace {

int publish(const char* name, const char* size_text) {
    const unsigned long size = std::strtoul(size_text, nullptr, 10);
    HANDLE section =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    if (section == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        std::printf("error: cannot create %s\n", name);
        return 1;
    }
    auto* bytes = static_cast<unsigned char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, size));
    if (bytes == nullptr) {
        std::printf("error: cannot map %s\n", name);
        return 1;
    }
    for (unsigned long i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(i % 251);
    }
    std::printf("READY\n");
    std::fflush(stdout);
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);
    UnmapViewOfFile(bytes);
    CloseHandle(section);
    return 0;
}

int open_port(const char* name) {
    using Kind = vorlo::platform::SerialError::Kind;
    try {
        // Closed again before the answer, so the port is free when it is read.
        vorlo::platform::windows_os::open_serial_port(name, 1.0).reset();
        std::printf("open\n");
    } catch (const vorlo::platform::SerialError& e) {
        std::printf("%s\n", e.kind() == Kind::Busy ? "busy"
                            : e.kind() == Kind::NotFound
                                ? "not found"
                                : (std::string("error: ") + e.what()).c_str());
    }
    return 0;
}

int hold(const char* file) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, file, -1, nullptr, 0);
    std::wstring path(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, file, -1, path.data(), size);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::printf("error: cannot open %s\n", file);
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);
    CloseHandle(h);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "section" && argc == 4) {
        return publish(argv[2], argv[3]);
    }
    if (mode == "open" && argc == 3) {
        return open_port(argv[2]);
    }
    if (mode == "hold" && argc == 3) {
        return hold(argv[2]);
    }
    std::fprintf(stderr, "usage: test_peer section NAME SIZE | open PORT | hold FILE\n");
    return 2;
}
