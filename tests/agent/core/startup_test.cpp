/*
 * Checks the agent's startup helpers against fakes: settings files written to a temporary folder,
 * a scripted serial system, a fake clock and a tray that records its titles. Reading the settings
 * is judged by the order of its console lines as much as by the values it leaves in the config and
 * display state. Port discovery is judged by the tray titles alone, and resource lookup by the
 * paths it builds from an environment variable or the working directory.
 */
#include "agent/core/startup.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/core/resource_path.hpp"
#include "common/console.hpp"
#include "tests/agent/core/fake_tray.hpp"
#include "tests/support/env_var.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_port.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorlo::agent {
namespace {

namespace fs = std::filesystem;

TEST(Startup, SettingsFilesInOrderWithTheReleaseCheckAfterClientConfig) {
    const fs::path dir = testing::make_temp_dir();
    // Each temporary stream closes at the end of its statement, so the file is complete before the
    // settings are read.
    std::ofstream(dir / "clientconfig.ini")
        << "[client]\nmodel=2\ndisk1_offset=0\ndisk2_offset=1\ngpu1_offset=0\ngpu2_offset=1\n"
           "synchronous_gpu=0\nusb_port=COM7\n";
    // The first two fields come back as "Current Mode : 4,1"; the last one, 3, ends up in
    // currentdisplayrotation.
    std::ofstream(dir / "display_mode.txt") << "4-1-2-3";
    std::ofstream(dir / "custom_port.txt") << "COM5\n";
    std::ofstream(dir / "timezone.txt") << "-5\n";

    std::vector<std::string> lines;
    AgentConfig config;
    DisplayState display;
    std::string message;
    {
        ConsoleCapture capture([&](std::string_view l) { lines.emplace_back(l); });
        message = read_startup_settings(
            config, display,
            [&](int model) {
                // The callback prints a line of its own, so its place in the list shows when it
                // ran; model 2 proves that clientconfig.ini was read before it.
                console_line("release check for model " + std::to_string(model));
                return std::string("This is the latest version build");
            },
            dir);
    }
    fs::remove_all(dir);
    EXPECT_EQ(lines, (std::vector<std::string>{"Synchronous GPU sending is disabled.",
                                               "release check for model 2", "Current Mode : 4,1",
                                               "Custom COM Port : COM5", "TimeZone : -5"}));
    EXPECT_EQ(message, "This is the latest version build");
    EXPECT_EQ(config.custom_comm, "COM5");  // custom_port.txt overrides usb_port
    EXPECT_EQ(config.mytimezone, -5);
    EXPECT_EQ(display.currentdisplayrotation.load(), 3);
}

TEST(Startup, FirstDiscoveryTitles) {
    AgentConfig config;
    DeviceLink link;
    FakeTray tray;
    testing::FakeSerialSystem serial;
    testing::FakeClock clock;
    // The first listing is empty and the second holds the port, so the title moves from searching
    // to found.
    serial.listings = {{}, {{"/dev/ttyUSB3", "CP2102"}}};
    ConsoleCapture quiet([](std::string_view) {});
    first_discovery(config, link, tray, serial, clock);
    EXPECT_EQ(tray.titles, (std::vector<std::string>{"Searching for USB Vorlo",
                                                     "Found USB Vorlo on port /dev/ttyUSB3"}));
    // COM4 is in no listing: a custom port is taken by name, after the same searching title.
    config.custom_comm = "COM4";
    tray.titles.clear();
    first_discovery(config, link, tray, serial, clock);
    EXPECT_EQ(tray.titles,
              (std::vector<std::string>{"Searching for USB Vorlo", "Using custom port COM4"}));
}

TEST(ResourcePath, FromMeipassOrTheWorkingDirectory) {
    testing::ScopedEnv meipass("_MEIPASS2", "/opt/vorlo");
    EXPECT_EQ(resource_path("cpuicon.ico"), (fs::path("/opt/vorlo") / "cpuicon.ico").string());
    testing::set_env("_MEIPASS2", "");
    // Kept as it is: names stay relative. (The C library on Windows holds no
    // empty variables; there an empty value is no value.)
    if (testing::get_env("_MEIPASS2")) {
        EXPECT_EQ(resource_directory(), "");
        EXPECT_EQ(resource_path("cpuicon.ico"), "cpuicon.ico");
    }
    // Unset differs from empty: here the current directory goes in front of the name.
    testing::unset_env("_MEIPASS2");
    EXPECT_EQ(resource_directory(), fs::current_path().string());
    EXPECT_EQ(resource_path("cpuicon.ico"), (fs::current_path() / "cpuicon.ico").string());
}

}  // namespace
}  // namespace vorlo::agent
