/*
 * Checks how the agent finds and opens the serial ports of its displays. Matching a port to a
 * model is tested on plain tables; scanning and opening run against a fake serial system with
 * scripted listings and a fake clock that records the pauses. getport leaves the chosen names in
 * link.foundser, and open_ports then turns those names into open ports in link.comm_ser, so the
 * link carries the state from one step to the next. Console output is captured and compared too,
 * which makes the wording and order of the printed lines part of the contract.
 */
#include "agent/link/discovery.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_port.hpp"

namespace vorlo::agent {
namespace {

using testing::FakeClock;
using testing::FakePort;
using testing::FakeSerialSystem;

// The match depends on the model as well as on the text. "USB Serial Device" suits model 2 but not
// model 3, although model 3 takes both the CP2102 and the CH340. The all-lower-case row matches no
// model, so the comparison is case-sensitive.
TEST(PortMatching, TableOfModelsAndDescriptions) {
    struct Case {
        const char* description;
        bool by_model[7];  // models 1 to 7
    };
    const Case cases[] = {
        {"Silicon Labs CP2102 USB to UART Bridge", {true, false, true, true, false, false, false}},
        {"USB-SERIAL CH340 (COM4)", {false, true, true, false, true, true, true}},
        {"USB Serial CH9102", {false, true, true, false, true, true, true}},
        {"USB Serial Device", {false, true, false, false, true, true, true}},
        {"usb serial ch340 cp210", {false, false, false, false, false, false, false}},
        {"Communications Port", {false, false, false, false, false, false, false}},
        {"", {false, false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        for (int model = 1; model <= 7; ++model) {
            // Models count from 1 and the array from 0, hence model - 1.
            EXPECT_EQ(port_matches(model, c.description), c.by_model[model - 1])
                << "model " << model << ", " << c.description;
        }
    }
    // Both texts match some model in the range, so the refusal here comes from the model number
    // alone.
    EXPECT_FALSE(port_matches(0, "CP2102"));
    EXPECT_FALSE(port_matches(8, "CH340"));
}

// Windows translates the generic driver's name, so the description can lack every known word; the
// vendor and product ids then decide. Both ids are needed: vendor 1a86 with an empty product
// matches nothing, and 10c4 with ea61 instead of ea60 does not either. The hex digits may be in
// either case, as the row with 1A86 shows.
TEST(PortMatching, ADescriptionThatMatchesNothingFallsBackToTheUsbIds) {
    struct Case {
        platform::PortInfo port;
        bool by_model[7];  // models 1 to 7
    };
    auto port = [](const char* description, const char* vendor, const char* product) {
        platform::PortInfo p{"COM5", description};
        p.usb_vendor = vendor;
        p.usb_product = product;
        return p;
    };
    const Case cases[] = {
        // Windows' own driver for a CH9102: model 3's rule does not take the text.
        {port("USB Serial Device", "1a86", "55d4"), {false, true, true, false, true, true, true}},
        {port("USB-Serielles Gerät", "1a86", "55d4"), {false, true, true, false, true, true, true}},
        {port("USB-Serielles Gerät", "10c4", "ea60"),
         {true, false, true, true, false, false, false}},
        {port("Périphérique série USB", "1A86", "7523"),
         {false, true, true, false, true, true, true}},
        // The CH341 goes with the CH340 family.
        {port("USB-SERIAL CH341A", "1a86", "5523"), {false, true, true, false, true, true, true}},
        // Another adapter, or one whose ids are not known.
        {port("USB-Serielles Gerät", "0403", "6001"),
         {false, false, false, false, false, false, false}},
        {port("USB-Serielles Gerät", "10c4", "ea61"),
         {false, false, false, false, false, false, false}},
        {port("USB-Serielles Gerät", "", ""), {false, false, false, false, false, false, false}},
        {port("USB-Serielles Gerät", "1a86", ""),
         {false, false, false, false, false, false, false}},
        // The description still decides on its own.
        {port("Silicon Labs CP210x USB to UART Bridge", "", ""),
         {true, false, true, true, false, false, false}},
    };
    for (const auto& c : cases) {
        for (int model = 1; model <= 7; ++model) {
            // Passing the whole PortInfo brings in the ids; the table above passes just the
            // description.
            EXPECT_EQ(port_matches(model, c.port), c.by_model[model - 1])
                << "model " << model << ", " << c.port.description << " " << c.port.usb_vendor
                << ":" << c.port.usb_product;
        }
    }
}

struct DiscoveryFixture : ::testing::Test {
    AgentConfig config;
    DeviceLink link;
    FakeSerialSystem serial;
    FakeClock clock;
    std::vector<std::string> lines;
    // Declared last, so it is built after lines and destroyed before it: the callback cannot write
    // into a vector that is already gone.
    ConsoleCapture capture{[this](std::string_view l) { lines.emplace_back(l); }};
};

TEST_F(DiscoveryFixture, ScansEveryTwoAndAHalfSecondsUntilAPortMatches) {
    config.model = 3;
    // One listing per scan: nothing, then a port that does not match, then two that do. Three
    // scans print "Loop getport" three times but pause only twice, since the scan that finds
    // something returns without sleeping.
    serial.listings = {
        {},
        {{"/dev/ttyS0", "16550A serial"}},
        {{"/dev/ttyS0", "16550A serial"},
         {"/dev/ttyUSB0", "CP2102 USB to UART"},
         {"/dev/ttyUSB1", "QinHeng CH340"}},
    };
    const auto& found = getport(config, link, serial, clock);
    // Model 3 accepts both adapters and the order of the listing is kept, which matters because
    // the title names the first one.
    EXPECT_EQ(found, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_EQ(clock.sleeps, (std::vector<double>{2.5, 2.5}));
    EXPECT_EQ(lines, (std::vector<std::string>{"Loop getport", "Loop getport", "Loop getport",
                                               "Found in /dev/ttyUSB0", "Found in /dev/ttyUSB1"}));
    EXPECT_EQ(discovery_title(config, link), "Found USB Vorlo on port /dev/ttyUSB0");
}

TEST_F(DiscoveryFixture, ModelsOneAndFourTakePortsWithoutALine) {
    config.model = 4;
    // The scan succeeds at once, and the port is stored without the "Found in" line that models 2
    // and 3 print.
    serial.listings = {{{"COM3", "CP2104"}}};
    getport(config, link, serial, clock);
    EXPECT_EQ(link.foundser, std::vector<std::string>{"COM3"});
    EXPECT_EQ(lines, std::vector<std::string>{"Loop getport"});
}

TEST_F(DiscoveryFixture, FixedPortIsTakenWithoutEnumerating) {
    config.custom_comm = "COM9";
    // A name left from an earlier discovery must be replaced, not added to.
    link.foundser = {"old"};
    getport(config, link, serial, clock);
    EXPECT_EQ(link.foundser, std::vector<std::string>{"COM9"});
    // A fixed port is not looked up in the system's list, so no scan and no pause take place,
    // whether or not the port is present.
    EXPECT_EQ(serial.enumerations, 0u);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(lines, std::vector<std::string>{"Using custom port COM9"});
    EXPECT_EQ(discovery_title(config, link), "Using custom port COM9");
}

TEST_F(DiscoveryFixture, PortsFoundToBeNoDisplayAreLeftOutUntilUnlisted) {
    config.model = 2;
    // Two foreign names with different fates: ttyUSB0 is in the first listing and stays excluded,
    // ttyUSB7 is not and is dropped during that same call.
    link.foreign = {"/dev/ttyUSB0", "/dev/ttyUSB7"};
    serial.listings = {
        {{"/dev/ttyUSB0", "CH340"}, {"/dev/ttyUSB1", "CH340"}},
        {{"/dev/ttyUSB1", "CH340"}},  // the foreign board was unplugged
        {{"/dev/ttyUSB0", "CH340"}, {"/dev/ttyUSB1", "CH340"}},
    };
    getport(config, link, serial, clock);
    EXPECT_EQ(link.foundser, std::vector<std::string>{"/dev/ttyUSB1"});
    EXPECT_EQ(discovery_title(config, link), "Found USB Vorlo on port /dev/ttyUSB1");
    // ttyUSB7 is listed no more: forgotten at once; ttyUSB0 still listed.
    EXPECT_EQ(link.foreign, std::vector<std::string>{"/dev/ttyUSB0"});
    // This listing lacks ttyUSB0, so its exclusion ends here. Had it stayed in link.foreign, the
    // third call would find ttyUSB1 alone.
    getport(config, link, serial, clock);
    EXPECT_TRUE(link.foreign.empty());
    getport(config, link, serial, clock);  // back: asked again like any port
    EXPECT_EQ(link.foundser, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Loop getport", "Found in /dev/ttyUSB1", "Loop getport",
                                        "Found in /dev/ttyUSB1", "Loop getport",
                                        "Found in /dev/ttyUSB0", "Found in /dev/ttyUSB1"}));

    // Only a foreign port listed: nothing found, discovery keeps scanning.
    link.foreign = {"/dev/ttyUSB0"};
    serial.enumerations = 0;
    serial.listings = {{{"/dev/ttyUSB0", "CH340"}},
                       {{"/dev/ttyUSB0", "CH340"}, {"/dev/ttyUSB1", "CH340"}}};
    // Cleared so that the check below sees only the pauses of the next call.
    clock.sleeps.clear();
    getport(config, link, serial, clock);
    EXPECT_EQ(link.foundser, std::vector<std::string>{"/dev/ttyUSB1"});
    // One pause shows that the first listing, with nothing but the foreign port, counted as empty
    // and led to a second scan.
    EXPECT_EQ(clock.sleeps, std::vector<double>{2.5});
}

TEST_F(DiscoveryFixture, OpeningCountsEveryNameAndSkipsTheUnopenable) {
    link.foundser = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    // Only ttyUSB1 has a factory, so opening ttyUSB0 fails with NotFound.
    serial.openable.emplace_back("/dev/ttyUSB1",
                                 [] { return std::make_unique<FakePort>("/dev/ttyUSB1"); });
    const auto failures = open_ports(link, serial);
    // The count covers the names tried, not the ports opened: 2 here, while comm_ser holds 1. Code
    // that walks the devices must not use this number as the size of comm_ser.
    EXPECT_EQ(link.numberofdevice.load(), 2);
    ASSERT_EQ(link.comm_ser.size(), 1u);
    ASSERT_EQ(failures.size(), 1u);  // the reason goes back to the caller, unprinted
    EXPECT_EQ(failures[0].name, "/dev/ttyUSB0");
    EXPECT_EQ(failures[0].kind, platform::SerialError::Kind::NotFound);
    EXPECT_EQ(link.comm_ser[0]->name(), "/dev/ttyUSB1");  // it is device 1
    EXPECT_EQ(lines, std::vector<std::string>{"Started serial at /dev/ttyUSB1"});
    // The failure of the first name does not stop the loop; the second is still tried, in the
    // order of foundser.
    EXPECT_EQ(serial.opened, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
}

TEST_F(DiscoveryFixture, OpeningClosesThePreviousPortsFirst) {
    int alive = 0;
    struct CountedPort final : platform::SerialPort {
        CountedPort(std::string n, int& a) : name_(std::move(n)), alive(a) { ++alive; }
        ~CountedPort() override { --alive; }
        const std::string& name() const override { return name_; }
        void write(std::string_view) override {}
        std::string read_line() override { return "ACK\n"; }
        double read_timeout() const override { return 5.0; }
        std::string name_;
        int& alive;
    };
    link.foundser = {"A"};
    // Acts like a real port that allows one holder. The second open_ports call succeeds only if
    // the port of the first call is destroyed before the factory runs; opening first and swapping
    // afterwards would end in Busy.
    serial.openable.emplace_back("A", [&alive] {
        // A port held by the previous connection cannot be opened again.
        if (alive > 0) {
            throw platform::SerialError(platform::SerialError::Kind::Busy, "busy");
        }
        return std::make_unique<CountedPort>("A", alive);
    });
    open_ports(link, serial);
    open_ports(link, serial);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(link.comm_ser.size(), 1u);
    // The count is set anew on each call: a running total would be 2 after the second one.
    EXPECT_EQ(link.numberofdevice.load(), 1);
}

}  // namespace
}  // namespace vorlo::agent
