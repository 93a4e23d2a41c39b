/*
 * Drives the worker through start, connect, cycle and the first-device step, with fakes for tray,
 * ports, clock and cycle steps. The config, display state and device link belong to the fixture
 * and are shared with the worker, so a test sets them before a call and reads the results from
 * them afterwards. connect finds and opens ports and leaves them in the link; cycle then runs the
 * steps in a fixed order and ends with the exchange. The exchange receives a callback that leads
 * back into the worker, where the menu refresh and the display rotation happen.
 */
#include "agent/core/worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "tests/agent/core/fake_tray.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_port.hpp"

namespace vorlo::agent {
namespace {

using platform::SerialError;
using testing::FakeClock;
using testing::FakePort;
using testing::FakeSerialSystem;

// Cycle steps that log their calls; failures and the exchange are scripted.
class ScriptedSteps final : public CycleSteps {
  public:
    void load_sensors() override { log.push_back("load_sensors"); }
    void prepare_tables() override { log.push_back("prepare_tables"); }
    void begin_connection() override { log.push_back("begin_connection"); }
    void begin_cycle() override { log.push_back("begin_cycle"); }
    void sweep() override {
        // Logged before the throw, so a failing step still shows in the order of calls.
        log.push_back("sweep");
        if (sweep_fails) {
            throw std::runtime_error("sweep failed");
        }
    }
    void take_gpu() override { log.push_back("take_gpu"); }
    void read_memory() override { log.push_back("read_memory"); }
    void read_clock_and_load(const CycleClock& clock) override {
        log.push_back("read_clock_and_load");
        // Keeps the clock the worker built for this cycle, also when the step is about to fail.
        clocks.push_back(clock);
        if (clock_fails) {
            throw std::runtime_error("no clock");
        }
    }
    void exchange(DeviceLink& link, const FirstDeviceStep& step) override {
        log.push_back("exchange");
        // With no script set, the exchange succeeds without calling the first-device step.
        if (on_exchange) {
            on_exchange(link, step);
        }
    }

    std::vector<std::string> log;
    std::vector<CycleClock> clocks;
    bool sweep_fails = false;
    bool clock_fails = false;
    std::function<void(DeviceLink&, const FirstDeviceStep&)> on_exchange;
};

// Member order matters: the worker is built from the members above it and the capture writes into
// `lines`, so both come after what they use and are destroyed before it.
struct WorkerFixture : ::testing::Test {
    AgentConfig config;
    DisplayState display;
    DeviceLink link;
    FakeTray tray;
    FakeSerialSystem serial;
    FakeClock clock{1'700'000'000.0};
    ScriptedSteps steps;
    std::vector<std::string> lines;
    ConsoleCapture capture{[this](std::string_view l) { lines.emplace_back(l); }};
    Worker worker{WorkerContext{config, display, link, tray, serial, clock, steps}};

    // A port named `name` that answers the version request with `reply`.
    void device(const std::string& name, const std::string& description, const std::string& reply,
                FakePort** out = nullptr) {
        // Keeps a single listing and adds to it, so two calls describe two ports present at the
        // same time. Reconnecting finds the same listing again.
        serial.listings.resize(1);
        serial.listings[0].push_back({name, description});
        // Runs on each open and makes a fresh port, so a reconnection gets one with no writes
        // recorded. Name and reply are captured by value because the opener outlives this call.
        serial.openable.emplace_back(name, [name, reply, out] {
            auto port = std::make_unique<FakePort>(name);
            // A plain pointer is enough here, as the port owns this callback.
            port->on_write = [p = port.get(), reply](const std::string& bytes) {
                // Only the exact version request gets the reply; other writes stay unanswered.
                if (bytes == "!#@#@") {
                    p->reply(reply);
                }
            };
            // Overwritten on each open, so the caller's pointer names the newest port. The
            // variable it points to must live as long as ports can be opened.
            if (out) {
                *out = port.get();
            }
            return port;
        });
    }
};

TEST_F(WorkerFixture, StartLoadsSensorsPrintsFourLinesThenMakesTables) {
    worker.start();
    EXPECT_EQ(steps.log, (std::vector<std::string>{"load_sensors", "prepare_tables"}));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Vorlo App is Running...");
    EXPECT_EQ(lines[1], "Do not close this windows.");
    // Only the fixed start of these two lines is checked, so the text after it can change freely.
    EXPECT_EQ(lines[2].rfind("For more info visit : ", 0), 0u);
    EXPECT_EQ(lines[3].rfind("To buy : ", 0), 0u);
}

TEST_F(WorkerFixture, FirstConnectionDiscoversPausesOpensAndAsks) {
    FakePort* port = nullptr;
    device("/dev/ttyUSB0", "CP2102 USB to UART", "V-1.6-2\r\n", &port);
    ASSERT_TRUE(worker.connect());
    EXPECT_EQ(steps.log, std::vector<std::string>{"begin_connection"});
    // One pause of a second in all, although a version request was also sent and answered.
    EXPECT_EQ(clock.sleeps, std::vector<double>{1.0});
    // The reply "V-1.6-2" is taken apart here: the 2 is printed and named KALO, and 1.6 is the
    // hardware version.
    EXPECT_EQ(lines, (std::vector<std::string>{"Loop getport", "Found in /dev/ttyUSB0",
                                               "Started serial at /dev/ttyUSB0",
                                               "Sending version request to /dev/ttyUSB0", "2",
                                               "KALO version", "Hardware Version : 1.6"}));
    // Two titles: one at discovery, then one with the firmware once the version reply is in.
    EXPECT_EQ(tray.titles,
              (std::vector<std::string>{"Found USB Vorlo on port /dev/ttyUSB0",
                                        "Found USB Vorlo (FW=1.6 TFT KALO) on port /dev/ttyUSB0"}));
    EXPECT_EQ(link.connectstatus.load(), "Found product(s) (FW=1.6 TFT KALO) on port /dev/ttyUSB0");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->writes, std::vector<std::string>{"!#@#@"});
}

TEST_F(WorkerFixture, ReconnectionAsksNoVersionAndKeepsTheDiscoveryTitle) {
    FakePort* port = nullptr;
    device("/dev/ttyUSB0", "CP2102 USB to UART", "V-1.6-2\r\n", &port);
    ASSERT_TRUE(worker.connect());
    // The device goes away during a cycle.
    steps.on_exchange = [](DeviceLink&, const FirstDeviceStep&) {
        // An exchange that throws makes cycle return false, which sends the caller back to
        // connect.
        throw SerialError(SerialError::Kind::HangUp, "device unplugged");
    };
    lines.clear();
    EXPECT_FALSE(worker.cycle());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Errordevice unplugged");
    EXPECT_TRUE(lines[1].starts_with("Process Exception in line ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" device unplugged")) << lines[1];
    const std::string number = lines[1].substr(26, lines[1].size() - 26 - 17);
    EXPECT_GT(std::stoi(number), 0) << lines[1];

    lines.clear();
    tray.titles.clear();
    ASSERT_TRUE(worker.connect());
    EXPECT_EQ(lines, (std::vector<std::string>{"Loop getport", "Found in /dev/ttyUSB0",
                                               "Started serial at /dev/ttyUSB0"}));
    EXPECT_EQ(tray.titles, std::vector<std::string>{"Found USB Vorlo on port /dev/ttyUSB0"});
    EXPECT_TRUE(port->writes.empty());  // the new port got no version request
    // The version and the status text still come from the first connection, which is why the title
    // above lacks the firmware part.
    EXPECT_DOUBLE_EQ(link.hwver.load(), 1.6);
    EXPECT_EQ(link.connectstatus.load(), "Found product(s) (FW=1.6 TFT KALO) on port /dev/ttyUSB0");
}

TEST_F(WorkerFixture, NoPortOpenedPausesAndGoesBackToDiscovery) {
    // No opener is registered for this name, so the open fails.
    config.custom_comm = "/dev/ttyGONE";
    EXPECT_FALSE(worker.connect());
    EXPECT_EQ(lines, (std::vector<std::string>{"Using custom port /dev/ttyGONE",
                                               "no such port: /dev/ttyGONE",
                                               "No port could be opened, searching again"}));
    // The first pause is the usual one before opening; the second, 2.5 seconds, follows the
    // failure and keeps the search from spinning.
    EXPECT_EQ(clock.sleeps, (std::vector<double>{1.0, 2.5}));
    EXPECT_EQ(tray.titles, std::vector<std::string>{"Using custom port /dev/ttyGONE"});
    // The named port counts as a device even though it could not be opened.
    EXPECT_EQ(link.numberofdevice.load(), 1);
    EXPECT_DOUBLE_EQ(link.hwver.load(), 0.9);  // nothing was asked
}

// A fixed port that cannot be opened says why, once per change of reason.
TEST_F(WorkerFixture, UnopenablePortSaysWhyOncePerReason) {
    config.custom_comm = "/dev/ttyUSB0";
    // The opener holds this by reference, so each pass changes how the next open ends; an empty
    // value lets it succeed.
    std::optional<SerialError::Kind> fails = SerialError::Kind::NotFound;
    serial.openable.emplace_back(
        "/dev/ttyUSB0", [&fails]() -> std::unique_ptr<platform::SerialPort> {
            if (fails) {
                // The kind's number makes the text differ from one reason to the next.
                throw SerialError(*fails, "reason " + std::to_string(static_cast<int>(*fails)));
            }
            auto port = std::make_unique<FakePort>("/dev/ttyUSB0");
            // The version reply is queued up front, so it is there whenever the worker reads.
            port->reply("V-1.6");
            return port;
        });
    struct Pass {
        std::optional<SerialError::Kind> kind;
        bool says_why;
    };
    // A reason is told when it differs from the one before. The last row repeats Busy, yet it is
    // told again, because the successful open in between cleared what was remembered.
    const Pass passes[] = {
        {SerialError::Kind::NotFound, true},
        {SerialError::Kind::NotFound, false},
        {SerialError::Kind::Denied, true},
        {SerialError::Kind::Denied, false},
        {SerialError::Kind::NotSerial, true},
        {SerialError::Kind::Busy, true},
        {std::nullopt, false},
        {SerialError::Kind::Busy, true},  // after an open
    };
    for (const Pass& p : passes) {
        fails = p.kind;
        lines.clear();
        const bool opened = worker.connect();
        EXPECT_EQ(opened, !p.kind.has_value());
        const bool said = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                              return l.starts_with("reason ");
                          }) != lines.end();
        // On a mismatch, -1 stands for the pass in which the port opens.
        EXPECT_EQ(said, p.says_why) << (p.kind ? static_cast<int>(*p.kind) : -1);
        if (p.kind) {
            // The reason comes before the line that says the search goes on.
            EXPECT_EQ(lines.back(), "No port could be opened, searching again");
        }
    }
}

// A foreign port beside the display: the first connection finds it out, and
// later connections (without a handshake) leave it out too.
TEST_F(WorkerFixture, PortFoundToBeNoDisplayStaysOutOfLaterConnections) {
    config.model = 2;
    FakePort* display = nullptr;
    // Both ports carry the same description, so only the version replies can tell them apart:
    // "garbage" rules this one out.
    device("/dev/ttyUSB0", "USB-SERIAL CH340", "garbage");
    device("/dev/ttyUSB1", "USB-SERIAL CH340", "V-1.6-4\r\n", &display);
    ASSERT_TRUE(worker.connect());
    // Two ports were found, but the count drops to the one that answered properly.
    EXPECT_EQ(link.numberofdevice.load(), 1);
    ASSERT_EQ(link.comm_ser.size(), 1u);
    EXPECT_EQ(link.comm_ser[0]->name(), "/dev/ttyUSB1");
    EXPECT_EQ(clock.sleeps, std::vector<double>{1.0});  // no handshake pause

    // Cleared so that the check below shows the second connection alone: the foreign port is not
    // even opened, let alone asked.
    serial.opened.clear();
    lines.clear();
    tray.titles.clear();
    ASSERT_TRUE(worker.connect());
    EXPECT_EQ(serial.opened, std::vector<std::string>{"/dev/ttyUSB1"});
    EXPECT_EQ(link.numberofdevice.load(), 1);
    EXPECT_EQ(tray.titles, std::vector<std::string>{"Found USB Vorlo on port /dev/ttyUSB1"});
    EXPECT_EQ(lines, (std::vector<std::string>{"Loop getport", "Found in /dev/ttyUSB1",
                                               "Started serial at /dev/ttyUSB1"}));
}

TEST_F(WorkerFixture, CycleOrderAndItsQuietFailures) {
    link.hwver = 1.6;
    EXPECT_TRUE(worker.cycle());
    const std::vector<std::string> order{
        "begin_cycle", "sweep", "take_gpu", "read_memory", "read_clock_and_load", "exchange"};
    EXPECT_EQ(steps.log, order);
    EXPECT_TRUE(lines.empty());

    // A failed sweep says nothing; a failed clock step says two lines; the
    // cycle goes on to the exchange either way.
    steps.log.clear();
    // Both steps now throw. The sweep's failure leaves no line, so the two lines expected below
    // come from the clock step.
    steps.sweep_fails = true;
    steps.clock_fails = true;
    EXPECT_TRUE(worker.cycle());
    EXPECT_EQ(steps.log, order);
    EXPECT_EQ(lines, (std::vector<std::string>{"Error", "Unexpected error:"}));
}

TEST_F(WorkerFixture, FailureLinesNameTheExchangeStatement) {
    steps.on_exchange = [](DeviceLink&, const FirstDeviceStep&) {
        // Not a serial error, yet it ends the cycle in the same way, with false and two lines.
        throw std::runtime_error("frame cannot be built");
    };
    EXPECT_FALSE(worker.cycle());
    const std::vector<std::string> first = lines;
    lines.clear();
    EXPECT_FALSE(worker.cycle());
    // Comparing two runs shows that the reported number stays the same without writing it into the
    // test.
    EXPECT_EQ(lines, first);  // the same statement each time
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], "Errorframe cannot be built");
}

TEST_F(WorkerFixture, ClockIsLocalBelowFirmwareOneSevenAndUtcFrom) {
    // The fraction is dropped: the step receives 1'700'000'123 whole seconds.
    clock.set_wall(1'700'000'123.75);
    // 1.69 and 1.7 lie on either side of the switch from local time to UTC.
    link.hwver = 1.69;
    worker.cycle();
    link.hwver = 1.7;
    worker.cycle();
    ASSERT_EQ(steps.clocks.size(), 2u);
    const std::time_t t = 1'700'000'123;
    EXPECT_EQ(steps.clocks[0].seconds, t);
    EXPECT_FALSE(steps.clocks[0].utc);
    // The expected hour comes from the platform's own conversion, so the test holds in any time
    // zone. Where local time equals UTC, the `utc` flag is what tells the two cycles apart.
    EXPECT_EQ(steps.clocks[0].calendar.tm_hour, platform::local_calendar(t).tm_hour);
    EXPECT_TRUE(steps.clocks[1].utc);
    const std::tm utc = platform::utc_calendar(t);
    EXPECT_EQ(steps.clocks[1].calendar.tm_hour, utc.tm_hour);
    EXPECT_EQ(steps.clocks[1].calendar.tm_min, utc.tm_min);
    EXPECT_EQ(steps.clocks[1].calendar.tm_mday, utc.tm_mday);
}

TEST_F(WorkerFixture, ExchangeReachesTheFirstDeviceStep) {
    display.currentdisplayrotation = 2;
    link.hwver = 1.6;
    // The even second 1'700'000'000 triggers the menu refresh, and as no rotation has happened
    // yet, the mode moves at once. The fraction .4 is not kept in recentrotate.
    steps.on_exchange = [](DeviceLink&, const FirstDeviceStep& step) { step(1'700'000'000.4); };
    EXPECT_TRUE(worker.cycle());
    EXPECT_EQ(tray.refreshes, 1);
    EXPECT_EQ(display.currentdisplaymode.load(), 2);
    EXPECT_EQ(worker.recentrotate(), 1'700'000'000);
}

TEST_F(WorkerFixture, MenuRefreshOnlyOnEvenSeconds) {
    // The whole second decides: 100.9 counts as 100 and refreshes, 101.99 counts as 101 and does
    // not. Two checks within second 100 both refresh, so nothing limits it to once a second.
    const double checks[] = {100.0, 100.9, 101.0, 101.99, 102.5, 103.2};
    for (double t : checks) {
        worker.on_first_device_step(t);
    }
    EXPECT_EQ(tray.refreshes, 3);  // 100.0, 100.9, 102.5
}

// Rotation time 10: the mode moves at the first check that comes 11 s or
// more after the whole second of the previous step.
TEST_F(WorkerFixture, RotationWaitsStrictlyLongerThanTheRotationTime) {
    config.model = 3;
    link.hwver = 1.6;
    display.currentdisplayrotation = 2;
    struct Step {
        double t;
        int mode;
    };
    // Whole seconds are compared. 5000.7 stores 5000; 5010.99 gives 5010 - 5000 = 10, not more
    // than 10; 5011 gives 11, so the mode moves and 5011 is stored. From there 5021.5 gives 10
    // again and 5022.0 gives 11.
    const Step steps_in_turn[] = {
        {5000.7, 2},                // first check after start: at once (recentrotate is 0)
        {5001.0, 2}, {5010.99, 2},  // 10.99 s after 5000: whole part 10, not more
        {5011.0, 3},                // 11 s
        {5021.5, 3}, {5022.0, 4},
    };
    for (const auto& s : steps_in_turn) {
        worker.on_first_device_step(s.t);
        EXPECT_EQ(display.currentdisplaymode.load(), s.mode) << s.t;
    }
    EXPECT_EQ(worker.recentrotate(), 5022);
}

TEST_F(WorkerFixture, RotationFollowsTheModelAndTheSetting) {
    struct Case {
        int model, rotation, mode_before;
        double hwver;
        int mode_after;
        // Expected recentrotate: 9000 is the whole part of the 9000.5 passed below, and 0 means
        // that the rotation check did not fire.
        long long recent;
    };
    const Case cases[] = {
        {3, 1, 5, 1.6, 5, 0},       // off: nothing, recentrotate untouched
        {3, 3, 3, 1.6, 8, 9000},    // "On (No Gauge)" skips 4 to 7
        {3, 2, 12, 1.69, 1, 9000},  // below 1.7: no mode 14
        {3, 2, 12, 1.7, 14, 9000},
        {2, 2, 4, 1.6, 6, 9000},  // "On (All)" on model 2 skips 5
        {2, 3, 4, 1.6, 5, 9000},
        {1, 2, 4, 1.6, 4, 9000},  // no rotation routine, but the check still fires
        {7, 3, 4, 1.6, 4, 9000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + "/" + std::to_string(c.rotation));
        // Config, display state, link and worker are new for each case, so recentrotate starts at
        // 0 and the waiting time has long passed. Only the model, the setting, the mode and the
        // version decide the outcome.
        AgentConfig cfg;
        cfg.model = c.model;
        DisplayState ds;
        ds.currentdisplayrotation = c.rotation;
        ds.currentdisplaymode = c.mode_before;
        DeviceLink dl;
        dl.hwver = c.hwver;
        Worker w{WorkerContext{cfg, ds, dl, tray, serial, clock, steps}};
        w.on_first_device_step(9000.5);
        EXPECT_EQ(ds.currentdisplaymode.load(), c.mode_after);
        EXPECT_EQ(w.recentrotate(), c.recent);
    }
}

TEST_F(WorkerFixture, SwitchingRotationOnAfterALongPauseFiresAtOnce) {
    config.model = 2;
    display.currentdisplayrotation = 2;
    worker.on_first_device_step(6000.0);  // first step
    EXPECT_EQ(display.currentdisplaymode.load(), 2);
    display.currentdisplayrotation = 1;
    // The off setting must leave recentrotate at 6000. At 6031 the distance is then 31, more than
    // the rotation time, so the mode moves at once; had this call stored 6030, the distance would
    // be 1 and the mode would stay at 2.
    worker.on_first_device_step(6030.0);  // off: untouched
    EXPECT_EQ(display.currentdisplaymode.load(), 2);
    display.currentdisplayrotation = 3;
    worker.on_first_device_step(6031.0);
    EXPECT_EQ(display.currentdisplaymode.load(), 3);
    EXPECT_EQ(worker.recentrotate(), 6031);
}

}  // namespace
}  // namespace vorlo::agent
