// Interface table over a fuzzed /proc/net/dev: the input is split at its
// first NUL into two readings of the file, read in turn by one table, with
// the second-reading counters continued across the first.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/linux/net_interfaces.hpp"

namespace {

namespace fs = std::filesystem;

std::string g_root;

void remove_scratch_root() {
    std::error_code ignored;
    fs::remove_all(g_root, ignored);
}

// A scratch root with proc/net/dev and a sysfs entry for "eth0".
const std::string& scratch_root() {
    if (g_root.empty()) {
        // Memory-backed when the system has it: the file is rewritten twice
        // per input.
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        const fs::path dir = base / ("vorlo-net-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(dir / "proc/net");
        fs::create_directories(dir / "sys/class/net/eth0/device");
        const int fd =
            ::open((dir / "sys/class/net/eth0/type").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            (void)!::write(fd, "1\n", 2);
            ::close(fd);
        }
        g_root = dir.string();
        std::atexit(remove_scratch_root);
    }
    return g_root;
}

void write_dev(std::string_view text) {
    const std::string path = scratch_root() + "/proc/net/dev";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::abort();
    }
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) {
            std::abort();
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view first = input.substr(0, nul);
    const std::string_view second =
        nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);

    write_dev(first);
    vorlo::platform::linux_os::NetInterfaceTable table(scratch_root());
    (void)table.read();
    write_dev(second);
    (void)table.read();
    return 0;
}
