/*
 * Checks what open_ports returns and reports when some of the named ports cannot be opened.
 * Console lines and notifications feed one vector, so the test pins the order between the two
 * channels as well as within each. A name that fails leaves its message, and the names after it
 * are still tried.
 */
#include "uploader/open_ports.hpp"

#include <gtest/gtest.h>

#include "common/console.hpp"
#include "tests/support/fake_port.hpp"
#include "tests/uploader/recording_notifications.hpp"

namespace vorlo::uploader {
namespace {

using platform::SerialError;

TEST(OpenPorts, OpensInOrderAndLeavesOutThoseThatFail) {
    std::vector<std::string> out;
    ConsoleCapture capture{[&](std::string_view l) { out.emplace_back(l); }};
    // RecordingNotifications puts "label ", "progress " or "log " before its text, so an expected
    // line that starts otherwise came from the console.
    testing::RecordingNotifications communicator([&](std::string line) { out.push_back(line); });

    testing::FakeSerialSystem serial;
    serial.openable = {
        {"/dev/busy",
         []() -> std::unique_ptr<platform::SerialPort> {
             throw SerialError(SerialError::Kind::Busy, "serial port /dev/busy is busy");
         }},
        {"/dev/a", [] { return std::make_unique<testing::FakePort>("/dev/a"); }},
        {"/dev/b", [] { return std::make_unique<testing::FakePort>("/dev/b"); }},
    };
    // Two kinds of failure: /dev/busy has an entry that throws, /dev/gone has no entry at all.
    const auto ports =
        open_ports(serial, {"/dev/a", "/dev/busy", "/dev/gone", "/dev/b"}, communicator);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0]->name(), "/dev/a");
    EXPECT_EQ(ports[1]->name(), "/dev/b");
    const std::string busy =
        "Port busy.. Please close Vorlo App before running this program and try again.";
    // The busy text stands twice on the console, and the SerialError's own words do not appear.
    EXPECT_EQ(out, (std::vector<std::string>{
                       "Started serial at /dev/a",
                       "Found device : Please wait until config upload completed.",
                       "label Device found... setting up communication.",
                       "progress 30",
                       busy,
                       busy,
                       "no such port: /dev/gone",
                       "Started serial at /dev/b",
                       "Found device : Please wait until config upload completed.",
                       "label Device found... setting up communication.",
                       "progress 30",
                   }));
}

}  // namespace
}  // namespace vorlo::uploader
