// The serial layer's own cost: one frame written and its acknowledgement read
// back over a pseudo-terminal (a thread plays the device), and one sysfs
// enumeration of this machine.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "platform/linux/serial_linux.hpp"

namespace {

// Answers "ACK\n" to every frame ending in "@" until stopped.
class AckDevice {
  public:
    AckDevice() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        path_ = ptsname(master_);
        thread_ = std::thread([this] { run(); });
    }
    ~AckDevice() {
        stop_ = true;
        thread_.join();
        ::close(master_);
    }
    const std::string& path() const { return path_; }

  private:
    void run() {
        char buf[4096];
        while (!stop_) {
            pollfd pfd{master_, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0 || (pfd.revents & POLLIN) == 0) {
                continue;
            }
            const ssize_t n = ::read(master_, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '@' && ::write(master_, "ACK\n", 4) != 4) {
                    return;
                }
            }
        }
    }

    int master_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_FrameAndAck(benchmark::State& state) {
    AckDevice device;
    auto port = vorlo::platform::open_serial_port(device.path(), 5.0);
    const std::string frame = "!%" + std::string(140, '7') + "@";  // a status frame's size
    for (auto _ : state) {
        port->write(frame);
        benchmark::DoNotOptimize(port->read_line());
    }
}
BENCHMARK(BM_FrameAndAck)->Unit(benchmark::kMicrosecond);

void BM_EnumerateSysfs(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(vorlo::platform::enumerate_sysfs("/sys"));
    }
}
BENCHMARK(BM_EnumerateSysfs)->Unit(benchmark::kMicrosecond);

}  // namespace
