// traylink --report against the emulator: a display that answers, one that
// stays silent, one that sends garbage and a port another program holds; the
// time bound with a port that never answers; a running agent's ports; odd
// settings files; and report files that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace vorlo::testing {
namespace {

namespace fs = std::filesystem;

// A description that the port rule of models 1, 3 and 4 accepts, so an agent set to model 3 uses
// ports that carry it.
constexpr const char* kChip = "Silicon Labs CP210x USB to UART Bridge";
// Sixteen bytes long, the length the report prints in place of the password. The tests search the
// whole report for this text and expect not to find it.
constexpr const char* kPassword = "s3cr#t-Wifi-Pass";

// The single storage entry is found by disk1_offset 0, while disk2_offset 1 points past it, so the
// report shows one readable disk and one that is not.
const char* kSensorTree = R"({"hardware": [
  {"type": 2, "name": "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "sensors": [
    {"type": 4, "name": "CPU Package", "value": 55.0},
    {"type": 3, "name": "CPU Core #1", "value": 3600.0},
    {"type": 5, "name": "CPU Core #1", "value": 20.0}]},
  {"type": 4, "name": "NVIDIA GeForce RTX 3060", "sensors": [
    {"type": 4, "name": "GPU Core", "value": 61.0},
    {"type": 5, "name": "GPU Core", "value": 37.0}]},
  {"type": 7, "name": "Samsung SSD 970", "sensors": [
    {"type": 5, "name": "Used Space", "value": 40.0}]}]})";

// Each test prepares settings files and emulated ports in a folder of its own, calls run() to its
// end and then searches the report file. The output and exit status of the latest run stay in
// report_.
class Report : public ::testing::Test {
  protected:
    void TearDown() override {
        // A running agent ends before the emulators whose ports it uses, and the folder with the
        // port links goes last.
        agent_.reset();
        sims_.clear();
        fs::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write_file(const std::string& name, const std::string& text) {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    std::string read_file(const std::string& file) const {
        // A file that does not exist reads as an empty text. Checks that something is absent would
        // then pass too, so they need a check for expected text beside them.
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // An emulated device at `link` in the test folder, printing its frames.
    ChildProcess& sim(const std::string& link, std::vector<std::string> args = {}) {
        std::vector<std::string> argv{bin_path("vorlo-sim"), "--json", "--quiet", "--link",
                                      path(link)};
        argv.insert(argv.end(), args.begin(), args.end());
        // The processes are held by pointer, so a reference returned earlier stays valid when the
        // vector grows. The first test keeps one across three more calls.
        sims_.push_back(std::make_unique<ChildProcess>(argv, std::vector<std::string>{}, "", true));
        // EXPECT rather than ASSERT, because this function returns a value and ASSERT works only
        // in a void function.
        EXPECT_GE(sims_.back()->wait_for_line("READY", 5), 0) << sims_.back()->output();
        return *sims_.back();
    }

    std::vector<std::string> environment(const std::string& ports,
                                         const std::string& timeout_s = "2") const {
        // The runtime folder makes each test a session of its own, so an agent running elsewhere
        // on the machine is not taken for the tested one. The state folder is where the agent log
        // is looked for.
        return {"QT_QPA_PLATFORM=offscreen",
                "VORLO_SERIAL_PORTS=" + ports,
                "VORLO_READ_TIMEOUT_S=" + timeout_s,
                "TRAYLINK_RELEASE_HOST=127.0.0.1:1",
                "TRAYLINK_SENSOR_REPLAY=" + path("sensors.json"),
                "XDG_RUNTIME_DIR=" + dir_,
                "XDG_STATE_HOME=" + path("state")};
    }

    // traylink with `args` in the test folder; its exit status.
    int run(std::vector<std::string> args, const std::vector<std::string>& env,
            double timeout_s = 30) {
        // Written anew for each run, so the sensor replay named in the environment exists even
        // when a test prepares nothing.
        write_file("sensors.json", kSensorTree);
        args.insert(args.begin(), bin_path("traylink"));
        report_ = std::make_unique<ChildProcess>(args, env, dir_);
        const auto status = report_->wait_exit(timeout_s);
        // A run that does not end in time gives -1, which none of the expected exit statuses
        // equals.
        return status.value_or(-1);
    }

    // Every line of the last run, once its output has ended.
    std::vector<std::string> all_lines() const {
        // Waiting for a text that does not come keeps collecting output for up to 5 s, so lines
        // still on their way when the process exited are included.
        report_->wait_for_line("\x01 never printed", 5);
        return report_->lines();
    }

    static int count(const std::string& text, const std::string& needle) {
        int n = 0;
        // The search moves on by one character, so overlapping matches count separately: "aa"
        // occurs twice in "aaa".
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++n;
        }
        return n;
    }

    // The part of the report from the heading of `port` to the next heading.
    static std::string port_part(const std::string& report, const std::string& port) {
        const auto at = report.find("### `" + port + "`");
        // An empty result means the report has no heading for the port, which the first test uses
        // to show that a missing port is not listed.
        if (at == std::string::npos) {
            return {};
        }
        // A line starting with "#" of either heading level ends the part. For the last part find()
        // gives npos, and substr() then cuts at the end of the text.
        return report.substr(at, report.find("\n#", at + 1) - at);
    }

    std::string dir_ = make_temp_dir();
    std::vector<std::unique_ptr<ChildProcess>> sims_;
    std::unique_ptr<ChildProcess> agent_;
    std::unique_ptr<ChildProcess> report_;
};

// One run covers the different states a port can be in, then the settings, sensors and log
// sections, so that they are checked in the same report.
TEST_F(Report, AnsweringSilentGarbageAndHeldPortsWithTheirSettingsAndSensors) {
    auto& answering = sim("vorlo0");
    sim("vorlo1", {"--version-replies", "silent"});
    sim("vorlo2", {"--version-replies", "text:garbage"});
    sim("vorlo3");
    // Another program holds the fourth port, the way our programs do.
    const int held = ::open(path("vorlo3").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The lock belongs to this open descriptor, so held must stay open until the run is over.
    // Closing it earlier would make the fourth port look free.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    write_file("clientconfig.ini",
               "[client]\nmodel = 3\ndisk1_offset = 0\ndisk2_offset = 1\ngpu1_offset = 0\n"
               "gpu2_offset = 1\nsynchronous_gpu = 1\nusb_port = AUTO\n");
    write_file("display_mode.txt", "5-1-2-1");
    write_file("timezone.txt", "-5");
    write_file("wificonfig.ini", std::string("[wifi]\nssid = home\npassword = ") + kPassword +
                                     "\n[clock_delay]\nclock_waittime = 10\n"
                                     "slideshow_rotation = 5\ntimezone = 2\nrandom_image = 0\n"
                                     "clock_color = 3\n[crypto]\ndefault_idle_screen = 1\n");
    fs::create_directories(path("state/vorlo"));
    std::string log;
    // Sixty lines against a report that shows the last 50: the first line shown must be 11, and 10
    // must be missing.
    for (int i = 1; i <= 60; ++i) {
        log += "log line " + std::to_string(i) + "\n";
    }
    write_file("state/vorlo/traylink.log", log);
    std::string ports;
    for (const char* p : {"vorlo0", "vorlo1", "vorlo2", "vorlo3"}) {
        ports += path(p) + "|" + kChip + ";";
    }
    // Six entries are given but five are listed, because the path that does not exist is dropped.
    // /dev/null exists without being a serial port and stays in the list.
    ports += path("no-such-port") + "|USB-SERIAL CH340;";
    ports += "/dev/null|Some other device";

    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run({"--report"}, environment(ports)), 0) << report_->output();
    // The silent port uses up its whole reply timeout of 2 s, and the run still has to end well
    // inside this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    ::close(held);
    const std::string file = path("vorlo-report.txt");
    EXPECT_GE(report_->wait_for_line("Diagnostics report written to " + file, 5), 0)
        << report_->output();
    const std::string r = read_file(file);

    for (const char* section :
         {"# Vorlo diagnostics report", "## Program and system", "## Settings", "## Agent",
          "## Serial ports", "## Sensors", "## System values of one cycle", "## Frame-rate overlay",
          "## Release check", "## Agent log"}) {
        // Newlines on both sides keep "## Agent" from matching "## Agent log". The title opens the
        // file with no newline before it, so it counts 0 there and gets its 1 from starts_with.
        EXPECT_EQ(count(r, std::string("\n") + section + "\n") + (r.starts_with(section) ? 1 : 0),
                  1)
            << section << "\n"
            << r;
    }
    // Program and settings, as start-up reads them.
    EXPECT_NE(r.find("- Program: traylink "), std::string::npos) << r;
    EXPECT_NE(r.find("-bit program"), std::string::npos) << r;
    EXPECT_NE(r.find("- Groups: "), std::string::npos) << r;
    EXPECT_NE(r.find("model 3 (Vorlo VASK/Morrow/Lenta), disk1_offset 0"), std::string::npos) << r;
    // Decoded from "5-1-2-1" in display_mode.txt, field by field in that order.
    EXPECT_NE(r.find("display mode 5, leading mode 1, unit 2 (Fahrenheit), rotation 1 (off)"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("Current Mode : 5,1"), std::string::npos) << r;
    EXPECT_NE(r.find("TimeZone : -5"), std::string::npos) << r;
    // The report gives the length instead of the password, and the next check makes sure that the
    // text itself is nowhere in the file.
    EXPECT_NE(r.find("ssid: `home`; password: 16 bytes (not shown)"), std::string::npos) << r;
    EXPECT_EQ(r.find(kPassword), std::string::npos) << "the Wi-Fi password is in the report";
    EXPECT_NE(r.find("- Running in this session: no"), std::string::npos) << r;

    // The ports, each asked once at most.
    EXPECT_NE(r.find("- The system lists 5 ports (from VORLO_SERIAL_PORTS)"), std::string::npos)
        << r;
    const std::string p0 = port_part(r, path("vorlo0"));
    EXPECT_NE(p0.find("- USB vendor:product: unknown"), std::string::npos) << p0;
    EXPECT_NE(p0.find("- Driver: unknown"), std::string::npos) << p0;
    EXPECT_NE(p0.find("the rule of models 1, 3, 4 takes it; the agent (model 3) uses it"),
              std::string::npos)
        << p0;
    EXPECT_NE(p0.find("- Opens now: yes"), std::string::npos) << p0;
    // The report prints the line ending as visible escapes, so the expected text holds real
    // backslashes, doubled here for C++.
    EXPECT_NE(p0.find("reply `VORLO3-1.6-2\\r\\n`"), std::string::npos) << p0;
    EXPECT_NE(p0.find(": firmware 1.6, edition code 2, TFT KALO"), std::string::npos) << p0;
    // The 2.0 s is the default read timeout that environment() passes on.
    EXPECT_NE(port_part(r, path("vorlo1")).find("no reply line within 2.0 s"), std::string::npos)
        << r;
    const std::string p2 = port_part(r, path("vorlo2"));
    EXPECT_NE(p2.find("reply `garbage\\r\\n`"), std::string::npos) << p2;
    EXPECT_NE(p2.find("holds no version"), std::string::npos) << p2;
    const std::string p3 = port_part(r, path("vorlo3"));
    EXPECT_NE(p3.find("- Opens now: no: serial port " + path("vorlo3") + " is busy"),
              std::string::npos)
        << p3;
    // This test process holds the lock, so the report must name the test program and its process
    // id.
    EXPECT_NE(p3.find("Held by: tests_e2e (pid " + std::to_string(::getpid()) + ")"),
              std::string::npos)
        << p3;
    const std::string missing = port_part(r, path("no-such-port"));
    EXPECT_TRUE(missing.empty()) << "a port that is not there is not listed: " << missing;
    const std::string other = port_part(r, "/dev/null");
    EXPECT_NE(other.find("no model's rule takes it; the agent (model 3) leaves it"),
              std::string::npos)
        << other;
    EXPECT_NE(other.find("not a serial port"), std::string::npos) << other;
    // The emulator prints one version line per request it receives, so exactly one shows that the
    // report asked the port a single time.
    int requests = 0;
    for (const auto& line : answering.lines()) {
        requests += line.find("\"kind\":\"version\"") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(requests, 1) << answering.output();

    // Sensors of the replay file, the system, the overlay, the release check, the log.
    EXPECT_NE(r.find("Mode 1 -> Success"), std::string::npos) << r;
    EXPECT_NE(r.find("- CPU: `Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz`; temperature readable: "
                     "yes, the sweep's CPU temperature 55.0 C"),
              std::string::npos)
        << r;
    // Temperature and load come from the GPU entry of the replay file, so they are exact. Values
    // read from the machine itself are checked only by their label.
    EXPECT_NE(r.find("- GPU: 1 found, the last `RTX3060`: temperature 61.0 C, load 37 %"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("- Disk 1 (disk1_offset 0): `"), std::string::npos) << r;
    EXPECT_NE(r.find("- Disk 2 (disk2_offset 1): not readable"), std::string::npos) << r;
    EXPECT_NE(r.find("  - Temperature `CPU Package`: 55.0"), std::string::npos) << r;
    EXPECT_NE(r.find("- Cores: "), std::string::npos) << r;
    EXPECT_NE(r.find("- CPU load over 1 s: "), std::string::npos) << r;
    EXPECT_NE(r.find("- Frame rate read: "), std::string::npos) << r;
    // The release host points at port 1 of this machine, where no server is expected, so the
    // report has to show a failed fetch.
    EXPECT_NE(r.find("- Document: https://127.0.0.1:1/version.json; reached: no"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("Error fetching JSON: "), std::string::npos) << r;
    EXPECT_NE(r.find("- Its last 50 lines:"), std::string::npos) << r;
    EXPECT_NE(r.find("log line 11\n"), std::string::npos) << r;
    // The line break at the end matters: it makes the search match the whole number and not the
    // beginning of a longer one.
    EXPECT_EQ(r.find("log line 10\n"), std::string::npos) << r;
}

TEST_F(Report, EndsWithinItsBoundWithAPortThatNeverAnswers) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    // The terminal pair stands in for a port that opens but does not answer. The test keeps the
    // master side open throughout, because closing it would hang up the port during the run.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    const auto started = std::chrono::steady_clock::now();
    // Each reply may take a minute: the report does not wait that long.
    ASSERT_EQ(run({"--report", "out.md"}, environment(std::string(name) + "|" + kChip, "60")), 0)
        << report_->output();
    const auto took = std::chrono::steady_clock::now() - started;
    // Far below the 60 s reply timeout given to the run, so only the report's own time limit can
    // explain an end this early.
    EXPECT_LT(took, std::chrono::seconds(20));
    const std::string r = read_file(path("out.md"));
    const std::string part = port_part(r, name);
    EXPECT_NE(part.find("did not end within the report's time bound"), std::string::npos) << r;
    // The log section comes after the ports, so finding it shows that the rest of the report is
    // still written once a port is given up.
    EXPECT_NE(r.find("## Agent log"), std::string::npos) << r;
    ::close(master);
}

TEST_F(Report, PortsOfARunningAgentAreHeldNotAsked) {
    auto& device = sim("vorlo0");
    const std::string ports = path("vorlo0") + "|" + kChip;
    // run() writes this file too, but only later, and the agent needs it at its start.
    write_file("sensors.json", kSensorTree);
    agent_ = std::make_unique<ChildProcess>(std::vector<std::string>{bin_path("traylink")},
                                            environment(ports), dir_);
    // Waits until the agent has finished its handshake. Only then does it hold the port, and only
    // then is its version request among the lines counted below.
    ASSERT_GE(agent_->wait_for_line("Hardware Version : 1.6", 10), 0) << agent_->output();
    // The same environment means the same runtime folder, which puts the report in the session of
    // the running agent.
    ASSERT_EQ(run({"--report"}, environment(ports)), 0) << report_->output();
    const std::string r = read_file(path("vorlo-report.txt"));
    EXPECT_NE(r.find("- Running in this session: yes"), std::string::npos) << r;
    EXPECT_NE(port_part(r, path("vorlo0")).find("not tried: the running agent uses it"),
              std::string::npos)
        << r;
    int requests = 0;
    for (const auto& line : device.lines()) {
        requests += line.find("\"kind\":\"version\"") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(requests, 1) << "only the agent's own handshake";
    // No exit status after half a second means the agent is still alive, so making a report
    // neither stops nor replaces it.
    EXPECT_EQ(agent_->wait_exit(0.5), std::nullopt) << "the agent keeps running";
}

TEST_F(Report, OddSettingsFilesAreReportedAsStartUpReportsThemAndThePasswordStaysOut) {
    // 9 is outside the range of 1 to 7. The report must show the error and also the model used in
    // its place, which is 3.
    write_file("clientconfig.ini", "[client]\nmodel = 9\n");
    // A folder under the name of a settings file exists but cannot be read as one, which gives a
    // different error from a missing file.
    fs::create_directories(path("timezone.txt"));
    // A file holding nothing but a line break counts as no fixed port, so the ports are still
    // discovered automatically.
    write_file("custom_port.txt", "\n");
    // A line the reader quotes in its error: the password must not come with it.
    write_file("wificonfig.ini", std::string("[wifi]\nssid = home\npassword ") + kPassword + "\n");
    ASSERT_EQ(run({"--report"}, environment("")), 0) << report_->output();
    const std::string r = read_file(path("vorlo-report.txt"));
    EXPECT_NE(r.find("An error occurred: the value of 'model' must be a whole number from 1 to 7, "
                     "not 9"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("model 3 (Vorlo VASK/Morrow/Lenta)"), std::string::npos) << r;
    EXPECT_NE(r.find("An error occurred: ./timezone.txt: cannot read: is a directory"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("no fixed port: automatic discovery"), std::string::npos) << r;
    EXPECT_NE(r.find("### wificonfig.ini (read by cfgpush)\n\n- File: present"), std::string::npos)
        << r;
    // The faulty line has no equals sign. Its number is reported, but its content is replaced by
    // dots because it holds the password.
    EXPECT_NE(r.find("- Cannot be read: ./wificonfig.ini, line 3: line '...' is neither"),
              std::string::npos)
        << r;
    EXPECT_EQ(r.find(kPassword), std::string::npos) << r;
    // Also looks for the part before the "#", in case the text was cut at that character and only
    // its beginning got out.
    EXPECT_EQ(r.find("s3cr"), std::string::npos) << r;
    EXPECT_NE(r.find("- The system lists 0 ports"), std::string::npos) << r;
}

TEST_F(Report, FileThatCannotBeWrittenAndBadArguments) {
    // A command line, the exit status it must give and the first line it must print.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string line;
    };
    // Status 1 stands for a report that cannot be written and status 2 for arguments that are not
    // accepted. An empty file name and an option in place of the name both count as unknown
    // arguments.
    const Case cases[] = {
        {{"--report", path("no-folder/r.txt")},
         1,
         "Cannot write the report to " + path("no-folder/r.txt") + ": the folder " +
             path("no-folder") + " does not exist"},
        {{"--report", dir_}, 1, "Cannot write the report to " + dir_ + ": it is a folder"},
        {{"--report", ""}, 2, "traylink: unknown argument ''"},
        {{"--report", "a.txt", "b.txt"}, 2, "traylink: unknown argument 'b.txt'"},
        {{"--report", "--version"}, 2, "traylink: unknown argument '--version'"},
    };
    for (const Case& c : cases) {
        // Adds the last argument of the case to failure messages, since all cases share the same
        // checks.
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(run(c.args, environment("")), c.status) << report_->output();
        const auto lines = all_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.line) << report_->output();
        // A failed write prints its one message and nothing more. The argument errors are held
        // only to their first line.
        if (c.status == 1) {
            EXPECT_EQ(lines.size(), 1u) << report_->output();
        }
    }
    fs::create_directories(path("ro"));
    // The folder can be read and entered but not written to, so creating the report in it fails
    // for an ordinary user.
    fs::permissions(path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {  // root writes anyway
        EXPECT_EQ(run({"--report", path("ro/r.txt")}, environment("")), 1);
        EXPECT_EQ(all_lines(), std::vector<std::string>{"Cannot write the report to " +
                                                        path("ro/r.txt") + ": Permission denied"});
    }
    // Gives the folder its full owner rights back before TearDown removes the whole tree.
    fs::permissions(path("ro"), fs::perms::owner_all);
    EXPECT_EQ(run({"--help"}, {}), 0);
    EXPECT_GE(report_->wait_for_line("Usage: traylink [--help | --version | --report [FILE]]", 5),
              0)
        << report_->output();
}

// Follows the desktop path from vorlo-launch to the opened file under a virtual X display, with a
// small script in place of the system's file opener.
TEST_F(Report, DesktopEntryRunsItInTheSettingsFolderAndOpensTheFile) {
    if (::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs xvfb-run (scripts/setup installs it)";
    }
    // The desktop's opener, as Qt finds it on the PATH, records what it is given.
    fs::create_directories(path("bin"));
    // Writes its arguments to opened.txt, so the test can compare exactly what was handed over and
    // no real program opens.
    write_file("bin/xdg-open", "#!/bin/sh\necho \"$@\" > \"" + path("opened.txt") + "\"\n");
    fs::permissions(path("bin/xdg-open"), fs::perms::owner_all);
    fs::create_directories(path("runtime"));
    // The XDG rules want the runtime folder to be accessible to its owner alone.
    fs::permissions(path("runtime"), fs::perms::owner_all);
    auto env = environment("");
    // The old entries are taken out before new ones are added, so that no variable appears twice
    // with different values.
    std::erase_if(env, [](const std::string& e) {
        return e.starts_with("QT_QPA_PLATFORM=") || e.starts_with("XDG_RUNTIME_DIR=");
    });
    // The test's bin folder comes first on the PATH, so its xdg-open is found before an installed
    // one. The rest of the PATH stays, because xvfb-run is looked up there.
    env.insert(env.end(), {"PATH=" + path("bin") + ":" + std::getenv("PATH"),
                           "XDG_CONFIG_HOME=" + path("config"),
                           "XDG_RUNTIME_DIR=" + path("runtime"), "QT_QPA_PLATFORM=xcb"});
    write_file("sensors.json", kSensorTree);
    ChildProcess launch({"/usr/bin/env", "xvfb-run", "-a", bin_path("vorlo-launch"), "report"}, env,
                        dir_);
    ASSERT_EQ(launch.wait_exit(40), 0) << launch.output();
    // The launcher works in the settings folder below XDG_CONFIG_HOME, so the report appears there
    // and not in the folder the launcher was started from.
    const std::string report = path("config/vorlo/vorlo-report.txt");
    EXPECT_NE(read_file(report).find("## Serial ports"), std::string::npos);
    // The opener must get one argument, the report's address as a file URL. The line break at the
    // end comes from echo.
    EXPECT_EQ(read_file(path("opened.txt")), "file://" + report + "\n");
}

}  // namespace
}  // namespace vorlo::testing
