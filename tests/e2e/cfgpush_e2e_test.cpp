// cfgpush against the device emulator over pseudo-terminals, with no display.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/serial_port.hpp"
#include "tests/support/process.hpp"

namespace vorlo::testing {
namespace {

namespace fs = std::filesystem;

const char* kWifiConfig =
    "[wifi]\n"
    "ssid = home\n"
    "password = s3cr#t;%%x\n"
    "[clock_delay]\n"
    "clock_waittime = 10\n"
    "slideshow_rotation = 5\n"
    "timezone = 2\n"
    "random_image = 0\n"
    "clock_color = 3\n"
    "[crypto]\n"
    "default_idle_screen = 1\n";

// cfgpush prints this for a port that is in use and also for a path that does not exist.
const char* kBusyLine =
    "Port busy.. Please close Vorlo App before running this program and try again.";
// Follows a path in VORLO_SERIAL_PORTS, where '|' separates the path from the chip name and ';'
// separates one entry from the next.
const char* kChipEntry = "|Silicon Labs CP210x USB to UART Bridge";

class CfgpushE2e : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = make_temp_dir(); }
    void TearDown() override {
        // Both children end before the folder is removed: cfgpush runs inside it and the
        // emulator's port links lie in it.
        cfgpush_.reset();
        sim_.reset();
        fs::remove_all(dir_);
    }

    // Only the paths that start_sim passes to the emulator lead to a device; dev(7) in a test
    // without an emulator names nothing.
    std::string dev(int i) const { return (dir_ / ("dev" + std::to_string(i))).string(); }

    void start_sim(int ports, std::vector<std::string> args = {}) {
        // The program and its fixed options go in front of the caller's options, and one --link
        // pair per port goes behind them.
        args.insert(args.begin(), {bin_path("vorlo-sim"), "--json", "--quiet"});
        for (int i = 0; i < ports; ++i) {
            args.insert(args.end(), {"--link", dev(i)});
        }
        sim_.reset();  // the previous emulator ends before the next one takes the names
        // Assignment alone would start the new process before destroying the old one, and both
        // would claim the same link names; hence the reset first.
        sim_ = std::make_unique<ChildProcess>(args, std::vector<std::string>{}, "", true);
        // Waiting for READY ensures that the links can be opened before cfgpush looks for them.
        // ASSERT needs a void function and leaves only this helper, not the test that called it.
        ASSERT_GE(sim_->wait_for_line("READY", 5), 0) << sim_->output();
    }

    void write_file(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a child process starts.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // Starts cfgpush in the test folder; `ports` is VORLO_SERIAL_PORTS.
    void start_cfgpush(const std::string& ports, const std::string& timeout_s = "3") {
        // The last argument is the working folder, which is how cfgpush finds wificonfig.ini and
        // custom_port.txt by bare name. Write those files before this call.
        cfgpush_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{bin_path("cfgpush")},
            std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "VORLO_SERIAL_PORTS=" + ports,
                                     "VORLO_READ_TIMEOUT_S=" + timeout_s},
            dir_.string());
    }

    // Returns the index of the matching line, or a negative number when the time runs out, so
    // callers test for >= 0.
    int line(const std::string& needle, double timeout_s = 10) {
        return cfgpush_->wait_for_line(needle, timeout_s);
    }

    // Closes the window (a termination request closes it like its Close
    // button) and returns the exit status.
    int close_window() {
        cfgpush_->signal(SIGTERM);
        // Exit statuses expected in these tests: 0 after a complete upload, 2 for bad settings, 3
        // when no port opened, 4 when a device failed and 5 when closed during an upload. A
        // process that does not end gives -1, which matches none of them.
        auto status = cfgpush_->wait_exit(5);
        EXPECT_TRUE(status.has_value()) << "cfgpush did not end";
        return status.value_or(-1);
    }

    int count_sim(const std::string& needle) const {
        int n = 0;
        for (const auto& l : sim_->lines()) {
            // Counts lines, not occurrences: a line that holds the text twice adds one.
            n += l.find(needle) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    fs::path dir_;
    std::unique_ptr<ChildProcess> sim_;
    std::unique_ptr<ChildProcess> cfgpush_;
};

TEST_F(CfgpushE2e, DeviceThatAcknowledgesAtOnce) {
    start_sim(1);
    write_file("wificonfig.ini", kWifiConfig);
    start_cfgpush(dev(0) + kChipEntry);
    ASSERT_GE(line("ACK RECV from " + dev(0)), 0) << cfgpush_->output();
    // The console line comes from cfgpush and this one from the emulator; waiting for both keeps
    // the counts below from running ahead of the emulator's output.
    ASSERT_GE(sim_->wait_for_line(R"("kind":"settings")", 5), 0) << sim_->output();
    EXPECT_EQ(close_window(), 0) << cfgpush_->output();

    const std::string out = cfgpush_->output();
    const std::string expected_start =
        "Vorlo SERA Wifi Configure v1.0...\n"
        "Fetching config file from wificonfig.ini ...\n"
        "Do not close this window.\n";
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(out.rfind(expected_start, 0), 0u) << out;
    EXPECT_NE(out.find(std::string(54, '=') + "\nLoop getport\nFound USB Vorlo on port " + dev(0)),
              std::string::npos)
        << out;
    // "home==" and 34 blanks fill 40 characters, and the password shows as 40 stars whatever its
    // length. The numbers follow as wait time 10, rotation 5, time zone 2, idle screen 1, random
    // image 0 and colour 3. In total 8 + 34 + 1 + 40 + 20 = 103 characters, the length the
    // emulator reports.
    EXPECT_NE(out.find("WifiData = !/home==" + std::string(34, ' ') + "#" + std::string(40, '*') +
                       "10 5  2    1  0  3 @"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("s3cr"), std::string::npos) << "password in clear on the console";
    EXPECT_NE(out.find("Started serial at " + dev(0) +
                       "\nFound device : Please wait until config upload completed."),
              std::string::npos);
    EXPECT_EQ(out.find("Sending.."), std::string::npos);
    // The device got the password as written ("%%" is one "%").
    EXPECT_EQ(count_sim(R"("password":"s3cr#t;%x")"), 1) << sim_->output();
    EXPECT_EQ(count_sim(R"("length":103)"), 1);
}

TEST_F(CfgpushE2e, TwoDevicesInTurnWithAFixedFirstLine) {
    start_sim(2, {"--config-lines", "text:CONFIG WAIT,text:STILL WAITING"});
    write_file("wificonfig.ini", kWifiConfig);
    // The middle entry is no device and carries another chip name; the run must still reach the
    // third entry and end with 0.
    start_cfgpush(dev(0) + kChipEntry + ";/dev/null|FT232R;" + dev(1) + "|USB-SERIAL CH340");
    ASSERT_GE(line("ACK RECV from " + dev(1)), 0) << cfgpush_->output();
    EXPECT_EQ(close_window(), 0);

    const auto lines = cfgpush_->lines();
    auto at = [&](const std::string& l) {
        // Index of the first line equal to l, or the number of lines if there is none, so an
        // absent left-hand line fails the comparisons below.
        return std::find(lines.begin(), lines.end(), l) - lines.begin();
    };
    EXPECT_LT(at("Started serial at " + dev(0)), at("Started serial at " + dev(1)));
    EXPECT_LT(at("ACK RECV from " + dev(0)), at("ACK RECV from " + dev(1)));
    // Both ports are opened before the first upload shows progress.
    EXPECT_LT(at("Started serial at " + dev(1)), at("Sending.. Please wait.."));
    // The first line after the write is not shown; the others are, with two blanks.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "RECV :  STILL WAITING"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "RECV :  ACKCONFIG"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "RECV :  CONFIG WAIT"), 0);

    // The second device got the frame only after the first had acknowledged.
    const auto sim_lines = sim_->lines();
    std::vector<std::string> order;
    for (const auto& l : sim_lines) {
        if (l.find(R"("kind":"settings")") != std::string::npos ||
            l.find(R"("to":"settings")") != std::string::npos) {
            // The first ten characters are {"port":0, with a one-digit port number; "s" marks a
            // settings frame and "r" the reply to it.
            order.push_back(l.substr(0, 10) + (l.find("reply") != std::string::npos ? "r" : "s"));
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{R"({"port":0,s)", R"({"port":0,r)", R"({"port":1,s)",
                                               R"({"port":1,r)"}))
        << sim_->output();
}

TEST_F(CfgpushE2e, FrameIsSentAgainAfter101Lines) {
    // 101 lines at 0.3 s each: about half a minute.
    start_sim(1, {"--config-lines", "count:101"});
    write_file("wificonfig.ini", kWifiConfig);
    start_cfgpush(dev(0) + kChipEntry);
    // 101 lines at 0.3 s take about 30 s, beyond the default wait of 10 s.
    ASSERT_GE(line("ACK RECV from " + dev(0), 60), 0) << cfgpush_->output();
    EXPECT_EQ(close_window(), 0);
    EXPECT_EQ(count_sim(R"("kind":"settings")"), 2) << sim_->output();
}

TEST_F(CfgpushE2e, PortHeldByAnotherProgram) {
    start_sim(1);
    write_file("wificonfig.ini", kWifiConfig);
    // The named variable keeps the port open until the test ends, so cfgpush finds it taken during
    // its whole run.
    auto holder = platform::make_serial_system()->open(dev(0));
    start_cfgpush(dev(0) + kChipEntry);
    ASSERT_GE(line("No device port could be opened. Nothing was sent."), 0) << cfgpush_->output();
    EXPECT_EQ(close_window(), 3);
    const auto lines = cfgpush_->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kBusyLine), 1) << cfgpush_->output();
    EXPECT_EQ(count_sim(R"("kind":"settings")"), 0);
}

TEST_F(CfgpushE2e, FixedPortThatDoesNotExist) {
    // The blanks around the path must be stripped, since the messages below show it without them.
    write_file("custom_port.txt", "  " + dev(7) + " \n");
    write_file("wificonfig.ini", kWifiConfig);
    start_cfgpush("");
    ASSERT_GE(line("No device port could be opened. Nothing was sent."), 0) << cfgpush_->output();
    EXPECT_EQ(close_window(), 3);
    const std::string out = cfgpush_->output();
    EXPECT_EQ(out.rfind("Custom COM Port : " + dev(7) + "\nVorlo SERA", 0), 0u) << out;
    EXPECT_NE(out.find("Using custom port " + dev(7) + "\n"), std::string::npos);
    EXPECT_NE(out.find("Using custom port : " + dev(7) + "\n"), std::string::npos);
    EXPECT_NE(out.find(std::string(kBusyLine) + "\n"), std::string::npos);
    EXPECT_EQ(out.find("Loop getport"), std::string::npos);
}

TEST_F(CfgpushE2e, BadSettingsSendNothingAndOpenNoPort) {
    start_sim(1);
    const std::string file = "wificonfig.ini";
    std::string no_crypto = kWifiConfig;
    no_crypto.erase(no_crypto.find("[crypto]"));
    std::string no_timezone = kWifiConfig;
    // "timezone = 2" and its line break are 13 characters, so exactly that line goes.
    no_timezone.erase(no_timezone.find("timezone"), 13);
    std::string bad_line = kWifiConfig;
    bad_line.insert(bad_line.find("[clock_delay]"), "oops\n");
    std::string bad_percent = kWifiConfig;
    bad_percent.replace(bad_percent.find("%%"), 2, "%");
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, file + ": file not found"},
        {no_crypto, file + ": section [crypto] is missing"},
        {no_timezone, file + ": key 'timezone' is missing in section [clock_delay]"},
        {bad_line, file + ", line 4: line 'oops' is neither a section header"},
        {bad_percent, file + ", line 3: key 'password' in section [wifi]"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(message);
        // Removing a file that is not there is no error, so the first case, which needs no file,
        // starts the same way as the others.
        fs::remove(dir_ / file);
        if (text) {
            write_file(file, *text);
        }
        start_cfgpush(dev(0) + kChipEntry);
        ASSERT_GE(line("Cannot read the settings: " + message), 0) << cfgpush_->output();
        EXPECT_GE(line("Nothing was sent."), 0);
        EXPECT_EQ(close_window(), 2);
        EXPECT_EQ(cfgpush_->output().find("Started serial"), std::string::npos);
        EXPECT_EQ(cfgpush_->output().find("WifiData"), std::string::npos);
    }
    // The port was never opened: it can be opened now, and nothing arrived.
    EXPECT_NO_THROW(platform::make_serial_system()->open(dev(0)));
    // One emulator serves all five cases, so this zero covers every run.
    EXPECT_EQ(count_sim(R"("kind":"settings")"), 0);
}

TEST_F(CfgpushE2e, DeviceFailureStopsTheUpload) {
    const std::pair<std::string, std::string> cases[] = {
        {"text:WAIT,hangup", "Upload failed: device disconnected from " + dev(0)},
        {"text:WAIT,nonascii", "Upload failed: " + dev(0) + ": reply is not ASCII"},
        {"silent", "Upload failed: no reply from " + dev(0)},
    };
    for (const auto& [script, message] : cases) {
        SCOPED_TRACE(script);
        start_sim(1, {"--config-lines", script});
        write_file("wificonfig.ini", kWifiConfig);
        // The one-second read timeout keeps the silent case short.
        start_cfgpush(dev(0) + kChipEntry, "1");
        ASSERT_GE(line(message), 0) << cfgpush_->output();
        EXPECT_EQ(close_window(), 4);
        EXPECT_EQ(cfgpush_->output().find("ACK RECV"), std::string::npos);
    }
}

TEST_F(CfgpushE2e, ClosingTheWindowWhileWaitingEndsAtOnceAndReleasesThePort) {
    start_sim(1, {"--config-lines", "silent"});
    write_file("wificonfig.ini", kWifiConfig);
    // With a read timeout of 60 s, an exit within 2 s can come only from the close request.
    start_cfgpush(dev(0) + kChipEntry, "60");
    ASSERT_GE(line("Found device"), 0) << cfgpush_->output();
    // Once the frame has arrived, cfgpush is waiting for the reply, which is the state to
    // interrupt.
    ASSERT_GE(sim_->wait_for_line(R"("kind":"settings")", 5), 0);
    cfgpush_->signal(SIGTERM);
    const auto status = cfgpush_->wait_exit(2);
    ASSERT_TRUE(status.has_value()) << "still waiting for the device";
    EXPECT_EQ(*status, 5);
    EXPECT_NO_THROW(platform::make_serial_system()->open(dev(0)));
}

TEST_F(CfgpushE2e, ClosingTheWindowMidUploadEndsIt) {
    start_sim(1, {"--config-lines", "count:50"});
    write_file("wificonfig.ini", kWifiConfig);
    start_cfgpush(dev(0) + kChipEntry, "60");
    // 50 lines at 0.3 s last about 15 s, so the upload is far from finished when the third one
    // shows.
    ASSERT_GE(line("RECV :  CONFIG WAIT 3"), 0) << cfgpush_->output();
    cfgpush_->signal(SIGTERM);
    const auto status = cfgpush_->wait_exit(2);
    ASSERT_TRUE(status.has_value()) << "still uploading";
    EXPECT_EQ(*status, 5) << cfgpush_->output();
    EXPECT_EQ(cfgpush_->output().find("Upload failed"), std::string::npos);
    EXPECT_NO_THROW(platform::make_serial_system()->open(dev(0)));
}

}  // namespace
}  // namespace vorlo::testing
