// The COM port's read and write logic over a scripted device and a fake
// clock: what the queue holds is read at once, else one byte with the time
// left; a device that went away reads the way Windows or wine report it.
#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/serial_windows.hpp"

namespace vorlo::platform::windows_os {
namespace {

using Kind = SerialError::Kind;

// Bytes arrive at given times; reads wait on the fake clock.
struct Script {
    struct Arrival {
        double at;
        std::string bytes;
    };
    std::deque<Arrival> arrivals;
    std::string queue;  // arrived, not yet read
    double now = 0;
    double gone_at = -1;                    // the device goes away then
    unsigned long read_error = 0;           // Windows: the read fails with this
    bool wine_style = false;                // wine: reads return 0 bytes, the queue check fails
    unsigned long write_error = 0;          // every write fails with this
    unsigned long write_accepts = 1 << 20;  // bytes a write takes
    std::vector<unsigned long> read_sizes;
    std::string written;

    void deliver() {
        while (!arrivals.empty() && arrivals.front().at <= now) {
            queue += arrivals.front().bytes;
            arrivals.pop_front();
        }
    }
    bool gone() const { return gone_at >= 0 && now >= gone_at; }
};

class ScriptedDevice final : public CommDevice {
  public:
    explicit ScriptedDevice(Script& s) : s_(s) {}
    bool queued(unsigned long& count, unsigned long& error) override {
        if (s_.gone()) {
            error = s_.wine_style ? ERROR_NOT_READY : ERROR_ACCESS_DENIED;
            return false;
        }
        s_.deliver();
        count = static_cast<unsigned long>(s_.queue.size());
        return true;
    }
    bool read(char* data, unsigned long size, unsigned long timeout_ms, unsigned long& got,
              unsigned long& error) override {
        s_.read_sizes.push_back(size);
        const double until = s_.now + timeout_ms / 1000.0;
        for (;;) {
            if (s_.gone()) {
                if (s_.wine_style) {
                    got = 0;
                    return true;
                }
                error = s_.read_error;
                return false;
            }
            s_.deliver();
            if (s_.queue.size() >= size) {
                break;
            }
            // Wait for the next event (arrival or removal) or the timeout.
            double next = until;
            if (!s_.arrivals.empty()) {
                next = std::min(next, s_.arrivals.front().at);
            }
            if (s_.gone_at >= 0 && !s_.wine_style) {
                next = std::min(next, s_.gone_at);
            }
            if (next <= s_.now || s_.now >= until) {
                break;
            }
            s_.now = next;
        }
        got = static_cast<unsigned long>(std::min<std::size_t>(size, s_.queue.size()));
        std::copy_n(s_.queue.begin(), got, data);
        s_.queue.erase(0, got);
        return true;
    }
    bool write(const char* data, unsigned long size, unsigned long timeout_ms,
               unsigned long& written, unsigned long& error) override {
        if (s_.write_error != 0) {
            error = s_.write_error;
            return false;
        }
        written = std::min(size, s_.write_accepts);
        s_.write_accepts -= written;
        s_.written.append(data, written);
        if (written == 0) {
            s_.now += timeout_ms / 1000.0;  // the write waited its whole time
        }
        return true;
    }

  private:
    Script& s_;
};

std::unique_ptr<SerialPort> port_on(Script& s, double timeout_s = 1.0) {
    return make_port("COM7", std::make_unique<ScriptedDevice>(s), timeout_s,
                     [&s] { return s.now; });
}

template <typename F>
Kind error_of(F&& f, std::string* message = nullptr) {
    try {
        f();
    } catch (const SerialError& e) {
        if (message != nullptr) {
            *message = e.what();
        }
        return e.kind();
    }
    ADD_FAILURE() << "no SerialError";
    return Kind::Open;
}

TEST(SerialPortLogic, ReadsLinesWithTheirLineEndsAndKeepsWhatFollows) {
    Script s;
    s.arrivals = {{0.1, "VORLO3-1.6-2\r\n"}, {0.2, "N\r\nACK\r\npart"}};
    auto port = port_on(s);
    EXPECT_EQ(port->read_line(), "VORLO3-1.6-2\r\n");
    EXPECT_EQ(port->read_line(), "N\r\n");
    EXPECT_EQ(port->read_line(), "ACK\r\n");
    // One byte, then what the queue holds; twice.
    EXPECT_EQ(s.read_sizes, (std::vector<unsigned long>{1, 13, 1, 11}));
}

TEST(SerialPortLogic, WaitsForALineThatArrivesInPieces) {
    Script s;
    s.arrivals = {{0.1, "AC"}, {0.5, "K"}, {0.9, "\r\n"}};
    auto port = port_on(s);
    EXPECT_EQ(port->read_line(), "ACK\r\n");
    EXPECT_NEAR(s.now, 0.9, 1e-9);
}

TEST(SerialPortLogic, TimesOutWithoutAWholeLineAndKeepsThePart) {
    Script s;
    s.arrivals = {{0.1, "AC"}, {1.5, "K\n"}};
    auto port = port_on(s, 1.0);
    std::string message;
    EXPECT_EQ(error_of([&] { port->read_line(); }, &message), Kind::Timeout);
    EXPECT_EQ(message, "no reply from COM7 within 1 s");
    EXPECT_GE(s.now, 1.0);
    EXPECT_LT(s.now, 1.01);
    EXPECT_EQ(port->read_line(), "ACK\n");  // the part is kept for the next read
}

TEST(SerialPortLogic, RejectsAByteAbove127EvenInAnUnfinishedLine) {
    Script s;
    s.arrivals = {{0.1, "ACK\xC3\r\n"}};
    auto port = port_on(s);
    EXPECT_EQ(error_of([&] { port->read_line(); }), Kind::NonAscii);

    Script part;
    part.arrivals = {{0.1, "AC\xC3"}};
    auto port2 = port_on(part, 0.5);
    EXPECT_EQ(error_of([&] { port2->read_line(); }), Kind::NonAscii);
}

TEST(SerialPortLogic, GivesUpOnALineWithoutEnd) {
    Script s;
    s.arrivals = {{0.1, std::string(70000, 'x')}};
    auto port = port_on(s);
    std::string message;
    EXPECT_EQ(error_of([&] { port->read_line(); }, &message), Kind::Io);
    EXPECT_EQ(message, "reply from COM7 has no line end");
}

TEST(SerialPortLogic, ADeviceThatGoesAwayIsAHangUpOnBothSystems) {
    for (const bool wine : {false, true}) {
        SCOPED_TRACE(wine ? "wine" : "Windows");
        Script s;
        s.wine_style = wine;
        s.read_error = ERROR_ACCESS_DENIED;
        s.arrivals = {{0.1, "AC"}};
        s.gone_at = 0.2;
        auto port = port_on(s, 5.0);
        std::string message;
        EXPECT_EQ(error_of([&] { port->read_line(); }, &message), Kind::HangUp);
        EXPECT_EQ(message, "device disconnected from COM7");
        EXPECT_LT(s.now, 0.45);  // within a wait slice, not after the timeout
    }
}

TEST(SerialPortLogic, WritesEveryByteAndReportsFailures) {
    Script s;
    s.write_accepts = 3;  // the first write takes 3 bytes, then nothing
    auto port = port_on(s, 0.5);
    std::string message;
    EXPECT_EQ(error_of([&] { port->write("!#@#@"); }, &message), Kind::Io);
    EXPECT_EQ(message, "write to COM7 stalled for 0.5 s");
    EXPECT_EQ(s.written, "!#@");

    Script all;
    auto whole = port_on(all);
    whole->write("!#@#@");
    EXPECT_EQ(all.written, "!#@#@");

    for (const unsigned long err : {ERROR_NOT_READY, ERROR_BAD_COMMAND, ERROR_ACCESS_DENIED}) {
        Script gone;
        gone.write_error = err;
        auto p = port_on(gone);
        EXPECT_EQ(error_of([&] { p->write("x"); }), Kind::HangUp) << err;
    }
    Script other;
    other.write_error = ERROR_INVALID_PARAMETER;
    auto p = port_on(other);
    EXPECT_EQ(error_of([&] { p->write("x"); }), Kind::Io);
}

}  // namespace
}  // namespace vorlo::platform::windows_os
