#pragma once
// A scripted serial port: replies come from a queue, writes are recorded, and
// faults are injected (a write that fails after N bytes, a read that times out).
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial_port.hpp"

namespace vorlo::testing {

class FakePort final : public platform::SerialPort {
  public:
    explicit FakePort(std::string name = "/dev/ttyFAKE0") : name_(std::move(name)) {}

    const std::string& name() const override { return name_; }
    void write(std::string_view bytes) override;
    std::string read_line() override;
    double read_timeout() const override { return read_timeout_s; }

    // Queues reply lines; a line without "\n" gets one appended.
    void reply(std::string line);
    // The read after the queued replies run out throws this kind (default Timeout).
    platform::SerialError::Kind on_empty = platform::SerialError::Kind::Timeout;
    // Writes fail (Io) once this many bytes in total have been written.
    std::optional<std::size_t> fail_after_bytes;
    // Called after every write with the bytes written (a test may queue replies).
    std::function<void(const std::string&)> on_write;
    // Called at the start of every read (a test may let time pass or queue replies).
    std::function<void()> on_read;
    // What read_timeout() reports.
    double read_timeout_s = 5.0;

    std::vector<std::string> writes;  // one entry per write() call
    std::size_t reads = 0;            // read_line() calls, failed ones included
    std::deque<std::string> replies;

  private:
    std::string name_;
    std::size_t written_ = 0;
};

// A serial system over fake ports: a fixed enumeration and a table of ports
// that open() hands out (a name without an entry fails to open as NotFound).
class FakeSerialSystem final : public platform::SerialSystem {
  public:
    std::vector<platform::PortInfo> enumerate() override;
    std::unique_ptr<platform::SerialPort> open(const std::string& name) override;

    // Each enumerate() call takes the next listing; the last one repeats.
    std::vector<std::vector<platform::PortInfo>> listings;
    // Factories for the ports that open() can hand out, by name.
    std::vector<std::pair<std::string, std::function<std::unique_ptr<platform::SerialPort>()>>>
        openable;
    std::vector<std::string> opened;  // names asked of open(), in order
    std::size_t enumerations = 0;

  private:
    // The diagnostics report opens its ports side by side.
    std::mutex mutex_;
};

}  // namespace vorlo::testing
