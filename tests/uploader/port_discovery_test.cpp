/*
 * Checks how the uploader settles on its ports: by description, by USB ids, by a fixed name or by
 * repeated scans, and how that fixed name is read from a file. read_custom_port gives no value
 * when discovery should run, while getport takes an empty name as the order to scan. Fakes stand
 * in for the serial system and the clock, so the scans and the pauses between them can be counted
 * without waiting.
 */
#include "uploader/port_discovery.hpp"

#include <gtest/gtest.h>

#include "common/console.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_port.hpp"
#include "tests/support/temp_dir.hpp"
#include "uploader/custom_port.hpp"

#include <fstream>
#include <functional>

namespace vorlo::uploader {
namespace {

using platform::PortInfo;

struct Console {
    // Declared before capture, so it exists before the first captured line and outlives the last.
    // The callback keeps this object's address, so a Console has to stay where it was built.
    std::vector<std::string> lines;
    ConsoleCapture capture{[this](std::string_view l) { lines.emplace_back(l); }};
};

TEST(PortDiscovery, MatchesTheThreeChipsCaseSensitively) {
    const std::pair<const char*, bool> cases[] = {
        {"Silicon Labs CP210x USB to UART Bridge", true},
        {"USB-SERIAL CH340", true},
        {"USB-Enhanced-SERIAL CH9102", true},
        {"silicon labs cp210x", false},
        {"FT232R USB UART", false},
        {"", false},
    };
    for (const auto& [description, match] : cases) {
        EXPECT_EQ(is_device_port(description), match) << description;
    }
}

TEST(PortDiscovery, APortDescribedInOtherWordsIsTakenByItsUsbIds) {
    struct Case {
        const char* vendor;
        const char* product;
        bool match;
    };
    const Case cases[] = {
        {"10c4", "ea60", true}, {"1a86", "7523", true},  {"1a86", "5523", true},
        {"1A86", "55D4", true}, {"0403", "6001", false}, {"", "", false},
    };
    for (const Case& c : cases) {
        // This description matches none of the chips, as the 0403:6001 case shows, so a true
        // result can come from the ids alone. Unlike descriptions, ids match in either letter
        // case: 1A86:55D4 is taken.
        PortInfo port{"COM4", "USB-Serielles Gerät"};
        port.usb_vendor = c.vendor;
        port.usb_product = c.product;
        EXPECT_EQ(is_device_port(port), c.match) << c.vendor << ":" << c.product;
    }
}

TEST(PortDiscovery, FixedPortIsTakenUnchecked) {
    Console console;
    testing::FakeSerialSystem serial;
    testing::FakeClock clock;
    EXPECT_EQ(getport(serial, clock, "/dev/ttyX9"), std::vector<std::string>{"/dev/ttyX9"});
    EXPECT_EQ(console.lines, std::vector<std::string>{"Using custom port /dev/ttyX9"});
    // No enumeration took place: a fixed name is accepted even if the system would not list it.
    EXPECT_EQ(serial.enumerations, 0u);
}

TEST(PortDiscovery, ScansEvery1_5sUntilDevicePortsAppear) {
    Console console;
    testing::FakeSerialSystem serial;
    serial.listings = {
        {},
        {{"/dev/ttyS0", "n/a"}},
        {{"/dev/ttyUSB1", "USB-SERIAL CH340"},
         {"/dev/ttyS0", "n/a"},
         {"/dev/ttyUSB0", "Silicon Labs CP210x USB to UART Bridge"}},
    };
    testing::FakeClock clock;
    EXPECT_EQ(getport(serial, clock, ""),
              (std::vector<std::string>{"/dev/ttyUSB1", "/dev/ttyUSB0"}));
    // Three scans, one console line for each, with a pause only after the two that found no device
    // port. The result keeps the order of the listing, ttyUSB1 before ttyUSB0, with ttyS0 dropped
    // from between them.
    EXPECT_EQ(console.lines, std::vector<std::string>(3, "Loop getport"));
    EXPECT_EQ(clock.sleeps, (std::vector<double>{1.5, 1.5}));
}

TEST(CustomPort, FirstLineTrimmedAbsentFileIsNone) {
    const std::filesystem::path dir = testing::make_temp_dir();
    const auto path = dir / "custom_port.txt";
    EXPECT_EQ(read_custom_port(path), std::nullopt);
    // An empty file or a blank first line gives an empty string, which differs from the nullopt of
    // an absent file. The search does not go on to a later line: in the third case /dev/ttyUSB0 is
    // ignored.
    const std::pair<std::string, std::string> cases[] = {
        {"  /dev/ttyUSB3 \r\nsecond\n", "/dev/ttyUSB3"},
        {"", ""},
        {"   \n/dev/ttyUSB0\n", ""},
        {"COM5", "COM5"},
    };
    for (const auto& [text, name] : cases) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the read. Binary mode keeps "\r\n" as written.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(read_custom_port(path), name) << text;
    }
    std::filesystem::remove_all(dir);
}

// A name longer than a path, control characters, or a file that cannot be
// read: said once, and discovery runs.
TEST(CustomPort, UnusableFileOrNameIsSaidAndDiscoveryRuns) {
    const std::filesystem::path dir = testing::make_temp_dir();
    const auto path = dir / "custom_port.txt";
    const std::string name = path.string();
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { std::ofstream(path) << std::string(5000, 'p'); },
         name + ": the port name is longer than 4096 bytes; using automatic discovery"},
        {[&] { std::ofstream(path) << "COM5\x1b[31m"; },
         name + ": the port name holds control characters; using automatic discovery"},
        {[&] { std::filesystem::create_directory(path); },
         name + ": cannot read: is a directory; using automatic discovery"},
    };
    for (const auto& [make, line] : cases) {
        // Clears what the previous case left; create_directory would fail on a path still held by
        // a regular file.
        std::filesystem::remove_all(path);
        make();
        Console console;
        EXPECT_EQ(read_custom_port(path), std::nullopt) << line;
        EXPECT_EQ(console.lines, std::vector<std::string>{line});
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorlo::uploader
