// A stand-in for the frame-rate overlay under wine: publishes the section
// "RTSSSharedMemoryV2" with one game entry and starts a new measured period of
// 599 frames over 10 s (59.9 frames per second) every 200 ms, until its
// standard input ends or reads "quit". Prints "READY" once the section exists.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

constexpr std::uint32_t kSize = 64 + 300;

void put(std::uint8_t* at, std::uint32_t v) {
    std::memcpy(at, &v, 4);
}

}  // namespace

int main() {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize,
                                        L"RTSSSharedMemoryV2");
    if (mapping == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        std::printf("section exists or cannot be made\n");
        return 1;
    }
    auto* view = static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    if (view == nullptr) {
        return 1;
    }
    std::memcpy(view, "SSTR", 4);
    put(view + 4, 0x20000);
    put(view + 8, 300);
    put(view + 12, 64);
    put(view + 16, 1);
    put(view + 64, 4242);
    std::printf("READY\n");
    std::fflush(stdout);

    std::atomic<bool> done{false};
    std::thread input([&done] {
        std::string line;
        while (std::getline(std::cin, line) && line.rfind("quit", 0) != 0) {
        }
        done = true;
    });
    std::uint32_t time0 = 1000;
    while (!done) {
        time0 += 10'000;
        put(view + 64 + 268, time0);
        put(view + 64 + 272, time0 + 10'000);
        put(view + 64 + 276, 599);
        Sleep(200);
    }
    input.join();
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return 0;
}
