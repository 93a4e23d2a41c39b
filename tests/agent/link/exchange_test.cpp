/*
 * Checks the talk between agent and displays: how a frame is written, how the answer is awaited
 * and what happens when it is refused or does not come. The first tests drive the two waits
 * directly: status_wait follows a status frame and ack_wait a per-core frame. The later ones run
 * whole cycles through send_frames, which serves the ports in order and hands values, display
 * modes and hooks from step to step. Scripted ports supply the replies, and a fake clock lets
 * pauses and time limits pass without real waiting.
 */
#include "agent/link/exchange.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/link/frames.hpp"
#include "common/console.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_port.hpp"

namespace vorlo::agent {
namespace {

using platform::SerialError;
using testing::FakeClock;
using testing::FakePort;

class Lines {
  public:
    // The callback writes into lines, which is declared before capture_ and therefore exists
    // before the capture starts and until after it ends.
    Lines() : capture_([this](std::string_view l) { lines.emplace_back(l); }) {}
    std::vector<std::string> lines;

  private:
    ConsoleCapture capture_;
};

// ---- Status wait ---------------------------------------------------------

TEST(StatusWait, ThreeRefusalsBringOneResendAfterTheFourthLine) {
    Lines out;
    FakeClock clock;
    FakePort port;
    for (const char* l : {"N", "N", "N", "ACK"}) {
        port.reply(l);
    }
    // The device answers the resent frame; that answer stays unread.
    port.on_write = [&](const std::string&) { port.reply("ACK"); };
    // Each of the three refusals costs a pause of 0.1 s, and together they bring one resend. The
    // wait ends with the fourth read, so the ACK that answers the resent frame is left in the
    // queue for whoever reads the port next.
    status_wait(port, "!%F@", clock);
    EXPECT_EQ(clock.sleeps, (std::vector<double>{0.1, 0.1, 0.1}));
    EXPECT_EQ(port.writes, (std::vector<std::string>{"!%F@"}));
    EXPECT_EQ(port.reads, 4u);
    EXPECT_EQ(port.replies.size(), 1u);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"Resending common.."}));
}

// An acknowledgement is looked for anywhere in the line and before a refusal, so "NACK" and "NOK"
// count as success. Each refusal brings a pause and every third one a resend: six refusals give 6
// sleeps and 2 resends.
TEST(StatusWait, AcknowledgementsAndRefusalsBySubstring) {
    struct Case {
        std::vector<std::string> replies;
        std::size_t reads;
        std::size_t sleeps;
        std::size_t resends;
    };
    const Case cases[] = {
        {{"ACK"}, 1, 0, 0},
        {{"OK"}, 1, 0, 0},
        {{"NACK"}, 1, 0, 0},             // "ACK" inside a word that starts with "N"
        {{"NOK\r"}, 1, 0, 0},            // "OK" before "N" as well
        {{"ack", "n", "ACK"}, 3, 0, 0},  // lower case is neither: passed over
        {{"N", "ACK"}, 2, 1, 0},
        {{"", "hello", "", "OK"}, 4, 0, 0},      // other lines passed over, nothing counted
        {{"N", "N", "x", "N", "ACK"}, 5, 3, 1},  // passed-over lines do not break the count
        {{"N", "N", "N", "N", "N", "N", "ACK"}, 7, 6, 2},
    };
    for (const Case& c : cases) {
        Lines out;
        FakeClock clock;
        FakePort port;
        for (const auto& r : c.replies) {
            port.reply(r);
        }
        // No write hook is set, so a resend adds no reply and the number of reads depends on the
        // scripted lines alone.
        status_wait(port, "F", clock);
        EXPECT_EQ(port.reads, c.reads) << c.replies.front();
        EXPECT_EQ(clock.sleeps.size(), c.sleeps) << c.replies.front();
        EXPECT_EQ(port.writes.size(), c.resends) << c.replies.front();
        // One console line goes with each resend; a refusal by itself prints nothing.
        EXPECT_EQ(out.lines.size(), c.resends) << c.replies.front();
    }
}

TEST(StatusWait, ReadFailuresEndTheWait) {
    FakeClock clock;
    FakePort silent;
    silent.reply("hello");  // then nothing within the read timeout
    try {
        // "hello" is passed over, and the next read finds nothing. The port's own timeout must
        // reach the caller instead of being retried.
        status_wait(silent, "F", clock);
        FAIL() << "no failure";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.kind(), SerialError::Kind::Timeout);
    }
    FakePort foreign;
    // The two escaped bytes are the UTF-8 form of one letter. K is not a hex digit, so the second
    // escape ends before it.
    foreign.reply("AC\xC3\x84K");
    try {
        status_wait(foreign, "F", clock);
        FAIL() << "no failure";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.kind(), SerialError::Kind::NonAscii);
    }
}

// A device that keeps talking without acknowledging: every line comes within
// the read timeout, but the whole wait is bounded by it too.
TEST(AckWaits, ChatterEndsInATimeoutAfterTheReadTimeout) {
    using Wait = void (*)(platform::SerialPort&, std::string_view, platform::Clock&);
    // Both waits share one signature, so a function pointer lets the same checks run on either.
    // "OK" is chatter for the per-core wait, though it would end the status wait.
    struct Case {
        const char* name;
        Wait wait;
        const char* line;
    };
    const Case cases[] = {
        {"status wait, other text", &status_wait, "hello"},
        {"status wait, empty lines", &status_wait, ""},
        {"status wait, refusals", &status_wait, "N"},
        {"per-core wait, other text", &ack_wait, "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines out;
        FakeClock clock;
        FakePort port("/dev/ttyCHAT");
        port.read_timeout_s = 2.0;
        // Reading refills the queue, so the port itself cannot time out and only the limit on the
        // whole wait can end the loop.
        port.on_read = [&] {
            clock.advance(0.01);  // a line every 10 ms, for ever
            port.reply(c.line);
        };
        const double start = clock.monotonic();
        try {
            c.wait(port, "!%F@", clock);
            FAIL() << "the wait never ended";
        } catch (const SerialError& e) {
            EXPECT_EQ(e.kind(), SerialError::Kind::Timeout);
            // The limit in the message is the port's read timeout, 2.0 printed as 2.
            EXPECT_STREQ(e.what(), "no acknowledgement from /dev/ttyCHAT within 2 s");
        }
        const double waited = clock.monotonic() - start;
        // Time is taken from the fake clock. A refusal costs 0.01 s for the line and 0.1 s for the
        // pause, so the wait can overrun 2.0 s by about 0.11 s, which stays under 2.2.
        EXPECT_GE(waited, 2.0);
        EXPECT_LT(waited, 2.2);  // no more than one pause or line beyond the bound
    }
}

TEST(AckWaits, RefusalsAndResendsStillWorkWithinTheBound) {
    Lines out;
    FakeClock clock;
    FakePort port;
    port.read_timeout_s = 1.0;
    // Each refusal takes 0.05 s to read and 0.1 s of pause: six make 0.9 s, and the ACK is read at
    // 0.95 s, inside the limit of 1 s.
    port.on_read = [&] { clock.advance(0.05); };
    // Six refusals take 0.9 s with their pauses; the acknowledgement comes in time.
    for (const char* l : {"N", "N", "N", "N", "N", "N", "ACK"}) {
        port.reply(l);
    }
    status_wait(port, "F", clock);
    EXPECT_EQ(port.writes.size(), 2u);
    // Two refusals more run past the bound (an acknowledgement that comes
    // late is still taken; a further refusal is not waited on).
    FakePort late;
    late.read_timeout_s = 1.0;
    // At the same 0.15 s per refusal, seven already take 1.05 s, so the eighth is past the limit
    // and the ACK behind it does not help.
    late.on_read = [&] { clock.advance(0.05); };
    for (const char* l : {"N", "N", "N", "N", "N", "N", "N", "N", "ACK"}) {
        late.reply(l);
    }
    EXPECT_THROW(status_wait(late, "F", clock), SerialError);
}

// ---- Acknowledgement wait -------------------------------------------------

TEST(AckWait, ThreeLinesThenAckBringOneStatusResend) {
    Lines out;
    FakeClock clock;
    FakePort port;
    for (const char* l : {"x", "N", "OK", "ACK"}) {
        port.reply(l);
    }
    // Here each line without "ACK" counts, whether it is a refusal, "OK" or other text. Passing
    // such a line over costs no pause; the single 0.1 s belongs to the resend. What is sent again
    // is the text handed in, which is the status frame.
    ack_wait(port, "!%STATUS@", clock);
    EXPECT_EQ(port.writes, (std::vector<std::string>{"!%STATUS@"}));
    EXPECT_EQ(clock.sleeps, (std::vector<double>{0.1}));
    EXPECT_EQ(out.lines, (std::vector<std::string>{"Resending cpu.."}));
    EXPECT_EQ(port.reads, 4u);
}

// Once the third unacknowledged line has come, each further one brings another resend, because the
// count goes on. That makes the number of such lines minus two: five lines give 3 resends and
// seven give 5. status_wait differs, with one resend for every three refusals.
TEST(AckWait, CountIsNeverSetBack) {
    struct Case {
        std::vector<std::string> replies;
        std::size_t resends;
    };
    const Case cases[] = {
        {{"ACK"}, 0},
        {{"OK", "ACK"}, 0},  // "OK" does not acknowledge
        {{"a", "b", "ACK"}, 0},
        {{"a", "b", "c", "d", "e", "ACK"}, 3},
        {{"", "", "", "", "", "", "", "ACKNOWLEDGED"}, 5},
    };
    for (const Case& c : cases) {
        Lines out;
        FakeClock clock;
        FakePort port;
        for (const auto& r : c.replies) {
            port.reply(r);
        }
        ack_wait(port, "S", clock);
        EXPECT_EQ(port.writes.size(), c.resends) << c.replies.size();
        EXPECT_EQ(clock.sleeps.size(), c.resends);
        EXPECT_EQ(port.reads, c.replies.size());
    }
}

// ---- Device steps ---------------------------------------------------------

class ExchangeTest : public ::testing::Test {
  protected:
    // A port that acknowledges every frame it is written.
    FakePort* add_port(const std::string& name) {
        // ports owns the fake, while fakes keeps a plain pointer to look into it after the move.
        // Clearing ports leaves those pointers dangling, so a test that starts over must clear
        // both.
        auto port = std::make_unique<FakePort>(name);
        FakePort* raw = port.get();
        // One ACK per write lets each wait finish after a single read. Tests that need other
        // answers replace this hook after adding the port.
        raw->on_write = [raw](const std::string&) { raw->reply("ACK"); };
        ports.push_back(std::move(port));
        fakes.push_back(raw);
        return raw;
    }
    void add_ports(int n) {
        for (int i = 0; i < n; ++i) {
            add_port("/dev/ttyFAKE" + std::to_string(i));
        }
    }
    // hwver chooses the path: in these tests 1.0 and 1.1 take the older one without answers, 1.2
    // and above the one with waits.
    void run(double hwver) {
        send_frames(
            ExchangeContext{ports, hwver, config, display, values, snap, sample, clock, hooks});
    }
    // Field 2 (display mode) of a status frame.
    static std::string mode_of(const std::string& frame) { return frame.substr(5, 2); }

    void SetUp() override {
        make_slot_tables(snap, 4);
        snap.gpu_data[0] = {"RTX 3070", 40, 1500, 60, 1};
        values.older_frame = "%OLDER@";
        hooks.sample_network = [this] { ++network_samples; };
        // The returned rate takes the place of values.showfps. The -1 shows that a negative rate
        // is handled when the frame is built.
        hooks.update_frame_rate = [this] {
            ++fps_updates;
            return -1.0;
        };
        hooks.first_device_step = [this](double t) { check_times.push_back(t); };
    }

    std::vector<std::unique_ptr<platform::SerialPort>> ports;
    std::vector<FakePort*> fakes;
    AgentConfig config;
    DisplayState display;
    CycleValues values;
    SensorSnapshot snap;
    SystemSample sample;
    FakeClock clock;
    ExchangeHooks hooks;
    int network_samples = 0;
    int fps_updates = 0;
    std::vector<double> check_times;
};

TEST_F(ExchangeTest, ModelOneOneDevice) {
    config.model = 1;
    add_ports(1);
    values.cpuload = 130;  // clamped in device 1's step
    values.showfps = 75;   // replaced by the frame-rate update (-1: shown as 0)
    // Taken before the cycle, since the pause moves the fake clock on.
    const double start = clock.wall();
    run(1.6);
    ASSERT_EQ(fakes[0]->writes.size(), 1u);
    const std::string& frame = fakes[0]->writes[0];
    EXPECT_EQ(frame.size(), 249u);
    // 130 is limited to 100, which fills the three-character field exactly.
    EXPECT_EQ(frame.substr(10, 3), "100");
    EXPECT_EQ(frame.substr(243, 5), "    0");
    EXPECT_EQ(fakes[0]->reads, 1u);
    EXPECT_EQ(clock.sleeps, (std::vector<double>{0.3}));
    // The hook gets the time after the 0.3 s pause, not the start of the cycle.
    EXPECT_EQ(check_times, (std::vector<double>{start + 0.3}));
    EXPECT_EQ(network_samples, 1);
    EXPECT_EQ(fps_updates, 1);
}

TEST_F(ExchangeTest, ModelThreeFramesByFirmwareAndSwitch) {
    struct Case {
        double hwver;
        bool synchronous_gpu;
        std::vector<char> kinds;  // kind character of each write
    };
    // The third frame, "$", needs both the switch and firmware 1.5 or later: 1.4 with the switch
    // on and 1.5 with it off each stop after two.
    const Case cases[] = {
        {1.4, true, {'%', '*'}},  {1.5, true, {'%', '*', '$'}}, {1.7, true, {'%', '*', '$'}},
        {1.5, false, {'%', '*'}}, {1.2, false, {'%', '*'}},
    };
    for (const Case& c : cases) {
        ports.clear();
        fakes.clear();
        add_ports(1);
        config.synchronous_gpu = c.synchronous_gpu;
        run(c.hwver);
        std::vector<char> kinds;
        for (const auto& w : fakes[0]->writes) {
            // Character 0 is the "!" that opens a frame; the kind follows it.
            kinds.push_back(w[1]);
        }
        EXPECT_EQ(kinds, c.kinds) << c.hwver << " " << c.synchronous_gpu;
        // Each frame is answered before the next one is written, so reads and writes are equal in
        // number.
        EXPECT_EQ(fakes[0]->reads, c.kinds.size());
    }
    // The port here is the one from the last case. With no core data set, the fields are zeros
    // padded to their width.
    EXPECT_EQ(fakes[0]->writes[1], "!*#  0#    0#  0#  0#    0#  0#  0#    0#  0#  0#    0#  0@");
}

TEST_F(ExchangeTest, PerCoreResendWritesTheStatusFrameAgain) {
    Lines out;
    add_ports(1);
    FakePort& port = *fakes[0];
    int writes = 0;
    // Replaces the hook that acknowledges everything. The third write, the resend, gets no reply
    // of its own; the ACK queued with the second write ends the wait.
    port.on_write = [&](const std::string&) {
        // Status: ACK; per-core: three lines without "ACK", then "ACK".
        if (++writes == 2) {
            for (const char* l : {"OK", "N", "", "ACK"}) {
                port.reply(l);
            }
        } else if (writes == 1) {
            port.reply("ACK");
        }
    };
    // Without the "$" frame the writes are just status, per-core and the repeated status, which
    // makes index 2 the resend.
    config.synchronous_gpu = false;
    run(1.6);
    ASSERT_EQ(port.writes.size(), 3u);
    EXPECT_EQ(port.writes[2], port.writes[0]);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"Resending cpu.."}));
}

TEST_F(ExchangeTest, SecondDisplayModesByModelAndDeviceCount) {
    struct Case {
        int model;
        int devices;
        std::vector<std::string> cycle1;  // field 2 of devices 2 onwards, first cycle
        std::vector<std::string> cycle2;
        int mode_2_after;
    };
    const Case cases[] = {
        {3, 2, {" 2"}, {" 2"}, 2},
        {2, 2, {" 4"}, {" 4"}, 4},
        {2, 3, {" 4", " 8"}, {" 7", " 8"}, 7},
        {2, 4, {" 4", " 8", " 1"}, {" 8", " 8", " 1"}, 8},
        {3, 5, {" 2", " 8", " 1", " 1"}, {" 2", " 8", " 1", " 1"}, 8},
        {1, 3, {" 4", " 8"}, {" 4", " 8"}, 4},
    };
    for (const Case& c : cases) {
        ports.clear();
        fakes.clear();
        add_ports(c.devices);
        config.model = c.model;
        // Set once per case and not per cycle, because the second cycle must start from what the
        // first one left. With model 2 and three devices, device 2 shows 4 first, the mode is then
        // left at 7, and the next cycle shows 7.
        display.currentdisplaymode_2 = 4;  // the menu's choice
        display.currentdisplaymode = 6;
        for (int cycle = 0; cycle < 2; ++cycle) {
            run(1.6);
            std::vector<std::string> modes;
            // Index 0 is device 1, so this starts at device 2.
            for (int d = 1; d < c.devices; ++d) {
                const auto& w = fakes[d]->writes;
                // The status frame is the first write of this cycle on that port.
                const std::size_t per_cycle = c.model == 3 ? 3 : 1;
                // Writes pile up over both cycles, so the frame is counted from the end: model 3
                // writes three frames per device, the other models one.
                modes.push_back(mode_of(w.at(w.size() - per_cycle)));
            }
            EXPECT_EQ(modes, cycle == 0 ? c.cycle1 : c.cycle2)
                << "model " << c.model << " devices " << c.devices << " cycle " << cycle;
            // Device 1 keeps its own mode, 6, whatever happens to the mode of device 2.
            EXPECT_EQ(
                mode_of(fakes[0]->writes.at(fakes[0]->writes.size() - (c.model == 3 ? 3 : 1))),
                " 6");
        }
        // The stored mode can differ from what device 2 was sent: model 3 with five devices sends
        // 2 in both cycles yet ends at 8.
        EXPECT_EQ(display.currentdisplaymode_2.load(), c.mode_2_after) << c.model;
    }
}

TEST_F(ExchangeTest, FifthDeviceGetsTheFourthDevicesFrame) {
    config.model = 4;
    add_ports(6);
    snap.cpuname = "AMD Ryzen 7 5800H with Radeon Graphics";
    run(1.6);
    // Beyond the fourth device no new layout is used, so further displays repeat the fourth one's
    // frame of 186 characters; device 2's has 216.
    EXPECT_EQ(fakes[4]->writes, fakes[3]->writes);
    EXPECT_EQ(fakes[5]->writes, fakes[3]->writes);
    EXPECT_EQ(fakes[3]->writes[0].size(), 186u);
    EXPECT_EQ(fakes[1]->writes[0].size(), 216u);
    // The network is sampled once per device, while the frame-rate update and the time check run
    // once per cycle, in device 1's step.
    EXPECT_EQ(network_samples, 6);
    EXPECT_EQ(fps_updates, 1);
    EXPECT_EQ(check_times.size(), 1u);
}

TEST_F(ExchangeTest, FixedPortServesDeviceOneOnly) {
    // A fixed port limits the cycle to the first entry, even with three ports open.
    config.custom_comm = "/dev/ttyFAKE0";
    add_ports(3);
    run(1.6);
    EXPECT_EQ(fakes[0]->writes.size(), 3u);
    EXPECT_TRUE(fakes[1]->writes.empty());
    EXPECT_TRUE(fakes[2]->writes.empty());
}

TEST_F(ExchangeTest, OlderPathWritesAndPausesWithoutReading) {
    add_ports(2);
    display.currentdisplayrotation = 2;
    // The prepared text goes out as it stands to both ports. A pause of 2 s per device stands in
    // for the acknowledgement, and none of the hooks is called.
    run(1.1);
    for (FakePort* p : fakes) {
        EXPECT_EQ(p->writes, (std::vector<std::string>{"%OLDER@"}));
        EXPECT_EQ(p->reads, 0u);
    }
    EXPECT_EQ(clock.sleeps, (std::vector<double>{2.0, 2.0}));
    EXPECT_EQ(network_samples, 0);
    EXPECT_EQ(fps_updates, 0);
    EXPECT_TRUE(check_times.empty());

    values.older_frame.clear();  // never built: a failure, not an empty write
    EXPECT_THROW(run(1.0), FrameError);
}

TEST_F(ExchangeTest, FailingPortEndsTheCycle) {
    config.model = 1;
    add_ports(3);
    // The write to device 2 fails partway and is not recorded. The exception leaves the loop, so
    // device 3 gets nothing in this cycle, while device 1 has already had its frame.
    fakes[1]->fail_after_bytes = 10;
    EXPECT_THROW(run(1.6), SerialError);
    EXPECT_EQ(fakes[0]->writes.size(), 1u);
    EXPECT_TRUE(fakes[1]->writes.empty());
    EXPECT_TRUE(fakes[2]->writes.empty());

    // A device that stops answering ends in the read timeout, never a hang.
    ports.clear();
    fakes.clear();
    add_ports(1);
    // With the hook gone the frame is written but no reply is queued, so the first read fails.
    fakes[0]->on_write = nullptr;
    EXPECT_THROW(run(1.6), SerialError);
}

}  // namespace
}  // namespace vorlo::agent
