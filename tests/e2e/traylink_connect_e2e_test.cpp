// traylink finding, opening and asking its devices: discovery with no device
// at start, the fixed port, a port that cannot be opened, the version replies,
// an unplug while cycling and a device that does not answer.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace vorlo::testing {
namespace {

constexpr const char* kBridgeName = "Silicon Labs CP210x USB to UART Bridge";

class TraylinkConnect : public ::testing::Test {
  protected:
    void TearDown() override {
        agent_.reset();
        sims_.clear();
        std::filesystem::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    void write_file(const std::string& name, const std::string& text) {
        std::ofstream(path(name)) << text;
    }

    // An emulated device whose port appears at `link`.
    ChildProcess& sim(const std::string& link, std::vector<std::string> args = {}) {
        std::vector<std::string> argv{bin_path("vorlo-sim"), "--quiet", "--link", path(link)};
        argv.insert(argv.end(), args.begin(), args.end());
        sims_.push_back(std::make_unique<ChildProcess>(argv, std::vector<std::string>{}, "", true));
        EXPECT_GE(sims_.back()->wait_for_line("READY", 5), 0) << sims_.back()->output();
        return *sims_.back();
    }

    // traylink in the test folder; `ports` are "NAME|DESCRIPTION" entries.
    ChildProcess& agent(const std::vector<std::string>& ports, std::vector<std::string> env = {}) {
        std::string list;
        for (const auto& p : ports) {
            list += (list.empty() ? "" : ";") + p;
        }
        write_file("sensors.json", R"({"hardware": []})");
        env.insert(env.end(), {"QT_QPA_PLATFORM=offscreen", "VORLO_SERIAL_PORTS=" + list,
                               "VORLO_READ_TIMEOUT_S=1", "TRAYLINK_RELEASE_HOST=127.0.0.1:1",
                               "TRAYLINK_SENSOR_REPLAY=" + path("sensors.json"),
                               // one agent per session: each test is a session of its own
                               "XDG_RUNTIME_DIR=" + dir_});
        agent_ = std::make_unique<ChildProcess>(std::vector<std::string>{bin_path("traylink")}, env,
                                                dir_);
        return *agent_;
    }

    // Lines at or after `from` that contain `needle`.
    int count(const std::string& needle, std::size_t from = 0) const {
        const auto lines = agent_->lines();
        return static_cast<int>(std::count_if(
            lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end(),
            [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
    }

    std::string dir_ = make_temp_dir();
    std::vector<std::unique_ptr<ChildProcess>> sims_;
    std::unique_ptr<ChildProcess> agent_;
};

TEST_F(TraylinkConnect, NoDeviceAtStartThenThePortAppears) {
    const std::string port = path("vorlo0");
    auto& a = agent({port + "|" + kBridgeName});
    // Discovery scans every 2.5 s; the worker has not started.
    ASSERT_GE(a.wait_for_line("Loop getport", 5), 0) << a.output();
    const int second = a.wait_for_line("Loop getport", 5, a.wait_for_line("Loop getport", 1) + 1);
    ASSERT_GE(second, 0) << a.output();
    EXPECT_EQ(count("Vorlo App is Running..."), 0);

    sim("vorlo0");
    ASSERT_GE(a.wait_for_line("Hardware Version : 1.6", 8), 0) << a.output();
    // Standard error shares the pipe: Qt's own diagnostics from the tray's start
    // can land between the worker's lines, so they are left out of the order check.
    auto lines = a.lines();
    std::erase_if(lines, [](const std::string& l) { return l.starts_with("QObject::"); });
    // No settings files: the one error line of the settings, before discovery.
    EXPECT_EQ(count("An error occurred: 'client'"), 1);
    EXPECT_LT(a.wait_for_line("An error occurred: 'client'", 0),
              a.wait_for_line("Loop getport", 0));
    EXPECT_EQ(count("Current Mode : "), 0);
    const std::vector<std::string> tail{
        "Found in " + port, "Started serial at " + port, "Sending version request to " + port, "2",
        "KALO version",     "Hardware Version : 1.6"};
    ASSERT_GE(lines.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), lines.end() - static_cast<long>(tail.size())))
        << a.output();
    // First discovery on the main thread, then the worker's own.
    const int running = a.wait_for_line("Vorlo App is Running...", 0);
    ASSERT_GE(running, 0);
    EXPECT_GE(count("Found in " + port), 2);
    EXPECT_GE(a.wait_for_line("Found in " + port, 0), second);
    EXPECT_GE(a.wait_for_line("Loop getport", 0, running), running);
}

TEST_F(TraylinkConnect, FixedPortAndAnUnopenablePortBeforeIt) {
    sim("vorlo0");
    write_file("not-a-tty", "plain file");
    // Discovery finds both; the first cannot be opened and is skipped silently.
    auto& a = agent({path("not-a-tty") + "|" + kBridgeName, path("vorlo0") + "|" + kBridgeName});
    ASSERT_GE(a.wait_for_line("Hardware Version : 1.6", 8), 0) << a.output();
    EXPECT_EQ(count("Started serial at "), 1);
    EXPECT_EQ(count("Started serial at " + path("vorlo0")), 1);
    EXPECT_EQ(count("Sending version request to "), 1);
    EXPECT_EQ(count("Found in " + path("not-a-tty")), 2);
    agent_.reset();

    // A fixed port: no scan at all, the name taken as it is.
    write_file("custom_port.txt", path("vorlo0") + "\n");
    auto& b = agent({});
    ASSERT_GE(b.wait_for_line("Hardware Version : 1.6", 8), 0) << b.output();
    EXPECT_EQ(count("Custom COM Port : " + path("vorlo0")), 1);
    EXPECT_EQ(count("Using custom port " + path("vorlo0")), 2);  // main thread and worker
    EXPECT_EQ(count("Loop getport"), 0);
}

TEST_F(TraylinkConnect, VersionReplies) {
    {
        sim("vorlo0", {"--version-line", "VORLO-1.6"});  // no field 3
        auto& a = agent({path("vorlo0") + "|" + kBridgeName});
        ASSERT_GE(a.wait_for_line("Hardware Version : 1.6", 8), 0) << a.output();
        const int at = a.wait_for_line("MENDI version", 0);
        EXPECT_GE(at, 0) << a.output();
        EXPECT_EQ(a.lines()[static_cast<std::size_t>(at) - 1],
                  "Sending version request to " + path("vorlo0"));
        TearDown();
    }
    {
        dir_ = make_temp_dir();
        sim("vorlo0", {"--version-line", "no dash here"});
        auto& a = agent({path("vorlo0") + "|" + kBridgeName});
        ASSERT_GE(a.wait_for_line("Retrying", 8), 0) << a.output();
        ASSERT_GE(a.wait_for_line("Retrying", 3, a.wait_for_line("Retrying", 0) + 1), 0);
        EXPECT_EQ(count("Hardware Version"), 0);
        EXPECT_EQ(count("Started serial at "), 1);  // retried on the same port, no rediscovery
        TearDown();
    }
    {
        // Two devices answering 1.6 and 0.5: the pass ends on 0.5, so both are asked again.
        dir_ = make_temp_dir();
        sim("vorlo0");
        sim("vorlo1", {"--version-line", "VORLO3-0.5-4"});
        auto& a = agent({path("vorlo0") + "|" + kBridgeName, path("vorlo1") + "|" + kBridgeName});
        ASSERT_GE(a.wait_for_line("Hardware Version : 0.5", 8), 0) << a.output();
        const int first = a.wait_for_line("Hardware Version : 0.5", 0);
        ASSERT_GE(a.wait_for_line("Hardware Version : 0.5", 5, first + 1), 0) << a.output();
        EXPECT_GE(count("Sending version request to " + path("vorlo0")), 2);
        EXPECT_GE(count("TAMSO OLED"), 2);
        EXPECT_EQ(count("Vorlo App is Running..."), 1);
        EXPECT_EQ(count("Process Exception"), 0);  // it never reaches a cycle
    }
}

TEST_F(TraylinkConnect, UnplugWhileCyclingComesBackWithoutASecondHandshake) {
    // The fourth frame (version request, then status frames) is answered and
    // the port hangs up; it comes back 1.5 s later.
    sim("vorlo0", {"--hangup-after", "4", "--replug-after", "1.5"});
    write_file("clientconfig.ini",
               "[client]\nmodel=1\ndisk1_offset=0\ndisk2_offset=1\ngpu1_offset=0\n"
               "gpu2_offset=1\nsynchronous_gpu=1\nusb_port=AUTO\n");
    const std::string port = path("vorlo0");
    auto& a = agent({port + "|" + kBridgeName});
    const int error = a.wait_for_line("Process Exception in line ", 10);
    ASSERT_GE(error, 0) << a.output();
    const auto lines = a.lines();
    EXPECT_EQ(lines[static_cast<std::size_t>(error) - 1].rfind("Error", 0), 0u);
    EXPECT_NE(lines[static_cast<std::size_t>(error) - 1], "Error");
    // Back to discovery until the port is there again, then opened again.
    const int back = a.wait_for_line("Started serial at " + port, 8, error);
    ASSERT_GE(back, 0) << a.output();
    EXPECT_GE(a.wait_for_line("Loop getport", 0, error), error);
    EXPECT_EQ(count("Sending version request to "), 1);
    EXPECT_EQ(count("Hardware Version : 1.6"), 1);
}

TEST_F(TraylinkConnect, DeviceThatDoesNotAnswerTheVersionRequest) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);  // the agent opens it by name
    auto& a = agent({std::string(name) + "|" + kBridgeName});
    // Each wait runs out after VORLO_READ_TIMEOUT_S (1 s): "Retrying", and again.
    ASSERT_GE(a.wait_for_line("Retrying", 5), 0) << a.output();
    ASSERT_GE(a.wait_for_line("Retrying", 3, a.wait_for_line("Retrying", 0) + 1), 0) << a.output();
    EXPECT_EQ(count("Hardware Version"), 0);
    // Once it answers, the handshake ends.
    const std::string reply = "VORLO-1.7-1\r\n";
    ASSERT_EQ(::write(master, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    EXPECT_GE(a.wait_for_line("Hardware Version : 1.7", 4), 0) << a.output();
    EXPECT_GE(count("SERA version"), 1);
    ::close(master);
}

TEST_F(TraylinkConnect, UselessVersionRepliesAreAskedOnceASecond) {
    sim("vorlo0", {"--version-line", "garbage"});
    auto& a = agent({path("vorlo0") + "|" + kBridgeName});
    const std::string asking = "Sending version request to " + path("vorlo0");
    int at = a.wait_for_line(asking, 8);
    ASSERT_GE(at, 0) << a.output();
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 3; ++pass) {
        at = a.wait_for_line(asking, 5, at + 1);
        ASSERT_GE(at, 0) << a.output();
    }
    // Three pauses of a second between four passes; a spin would ask thousands of times.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took.count(), 2.5);
    EXPECT_GE(count("Retrying"), 3);
    EXPECT_LE(count(asking), 6) << a.output();
}

TEST_F(TraylinkConnect, ForeignPortBeforeTheDisplayIsLeftOut) {
    // A board on the same adapter chip that answers the version request with
    // something else, listed before the display.
    sim("vorlo0", {"--version-line", "hello from another board"});
    auto& display = sim("vorlo1", {"--json"});
    auto& a = agent({path("vorlo0") + "|" + kBridgeName, path("vorlo1") + "|" + kBridgeName});
    ASSERT_GE(a.wait_for_line("Hardware Version : 1.6", 8), 0) << a.output();
    EXPECT_GE(a.wait_for_line(
                  "No display on " + path("vorlo0") + ", leaving it out until it is unplugged", 1),
              0)
        << a.output();
    // The display gets its frames cycle after cycle; the other board is not served.
    int seen = -1;
    for (int i = 0; i < 3; ++i) {
        seen = display.wait_for_line(R"("kind":"status")", 5, seen + 1);
        ASSERT_GE(seen, 0) << a.output();
    }
    EXPECT_EQ(count("Process Exception"), 0) << a.output();
    EXPECT_EQ(count("Sending version request to " + path("vorlo0")), 1);
}

TEST_F(TraylinkConnect, FixedPortThatCannotBeOpenedSaysWhyOncePerReason) {
    write_file("custom_port.txt", path("ttyUSB9") + "\n");
    auto& a = agent({});
    const int first = a.wait_for_line("No port could be opened, searching again", 8);
    ASSERT_GE(first, 1) << a.output();
    EXPECT_EQ(a.lines().at(static_cast<std::size_t>(first) - 1),
              "serial port " + path("ttyUSB9") + " not found");
    ASSERT_GE(a.wait_for_line("No port could be opened, searching again", 6, first + 1), 0)
        << a.output();
    const std::string not_found = "serial port " + path("ttyUSB9") + " not found";
    EXPECT_EQ(count(not_found), 1);
    // Something that is no serial port takes the name: a new reason, said once.
    write_file("ttyUSB9", "plain file");
    ASSERT_GE(a.wait_for_line("not a serial port", 6), 0) << a.output();
    EXPECT_EQ(count(not_found), 1);
}

}  // namespace
}  // namespace vorlo::testing
