// traylink.exe and cfgpush.exe under wine against the Linux device emulator.
// Each emulated port is linked as $WINEPREFIX/dosdevices/comN, which wine
// serves as the port COMN; the programs find it through VORLO_SERIAL_PORTS
// with its Windows name and a USB bridge description (wine's SetupAPI lists
// no ports). Wine programs are stopped with SIGINT, which wine turns into a
// Ctrl+C event (SIGTERM would kill them outright).
//
// Needs: WINEPREFIX (a ready prefix), VORLO_WINDOWS_BIN_DIR (the .exe files),
// VORLO_BIN_DIR (the Linux vorlo-sim) and VORLO_SOURCE_DIR (cmake/wine-run).
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/tls_refusals.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/process.hpp"

namespace vorlo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The text after the "|" in a VORLO_SERIAL_PORTS entry, such as "COM20|" followed by this
// description; entries are separated by ";". The model 3 and cfgpush.exe tests describe their
// ports with this one, the model 2 test with the one below.
constexpr const char* kCp210x = "Silicon Labs CP210x USB to UART Bridge";
constexpr const char* kCh340 = "USB-SERIAL CH340";

// The sensor readings replayed to the agent through TRAYLINK_SENSOR_REPLAY, so that the frames
// carry known numbers. "CPU Core #1" has three entries, 50, 3600 and 20, which come back as temp,
// freq and load of one core; the GPU's 61, 37 and 1777 come back in the same way. A changed value
// must be changed in the frame checks too.
const char* kSensorTree = R"({"hardware": [
  {"type": 2, "name": "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "sensors": [
    {"type": 4, "name": "CPU Package", "value": 55.0},
    {"type": 4, "name": "CPU Core #1", "value": 50.0},
    {"type": 3, "name": "CPU Core #1", "value": 3600.0},
    {"type": 5, "name": "CPU Core #1", "value": 20.0}]},
  {"type": 4, "name": "NVIDIA GeForce RTX 3060", "sensors": [
    {"type": 4, "name": "GPU Core", "value": 61.0},
    {"type": 5, "name": "GPU Core", "value": 37.0},
    {"type": 3, "name": "GPU Core", "value": 1777.0}]}]})";

// The "#" inside the password is deliberate: the device must receive all six bytes, "s3cr#t",
// which a parser that took "#" for the start of a comment would cut to "s3cr". The report test
// also relies on the length, as it looks for "6 bytes".
const char* kWifiConfig =
    "[wifi]\nssid = home\npassword = s3cr#t\n"
    "[clock_delay]\nclock_waittime = 10\nslideshow_rotation = 5\ntimezone = 2\n"
    "random_image = 0\nclock_color = 3\n[crypto]\ndefault_idle_screen = 1\n";

const char* kBusyLine =
    "Port busy.. Please close Vorlo App before running this program and try again.";

// An unset variable gives an empty string, which SetUp can test for; building a std::string from
// the null pointer of getenv would be undefined.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// GoogleTest makes a new fixture object for each test, so the processes, the links and the
// temporary folder belong to one test. The wine prefix is shared by the tests of a run: what a
// test puts into it (COM links, installed files, registry values) has to be taken out again, or a
// later test meets it.
class WindowsPrograms : public ::testing::Test {
  protected:
    // A failed ASSERT here ends SetUp and keeps the test body from running, while TearDown still
    // runs. The prefix is checked before anything else because the paths below are built from it;
    // with an empty prefix they would point at the root folder.
    void SetUp() override {
        prefix_ = env("WINEPREFIX");
        win_bin_ = env("VORLO_WINDOWS_BIN_DIR");
        ASSERT_FALSE(prefix_.empty()) << "WINEPREFIX is not set";
        if (!fs::exists(prefix_ + "/.vorlo-ready")) {
            // The first wine program makes the prefix (about 20 s).
            ChildProcess boot(
                {env("VORLO_SOURCE_DIR") + "/cmake/wine-run", prefix_, "cmd", "/c", "exit", "0"});
            // The exit status of this first program is not looked at. The check for dosdevices
            // just below decides whether there is a usable prefix, whether it was made now or
            // earlier.
            boot.wait_exit(180);
        }
        ASSERT_TRUE(fs::exists(prefix_ + "/dosdevices")) << "no wine prefix at " << prefix_;
        ASSERT_TRUE(fs::exists(win_bin_ + "/traylink.exe")) << "no traylink.exe in " << win_bin_;
        ASSERT_TRUE(fs::exists(bin_path("vorlo-sim")))
            << "no Linux vorlo-sim at " << bin_path("vorlo-sim") << " (build the Linux tree)";
    }

    // Runs after an early ASSERT too, so each pointer may or may not be set; tests that stop a
    // program themselves reset its pointer, and it is skipped here. The order matters: the
    // programs end while their ports still exist, then the emulator goes, then the links that
    // point to its ports, and the folder last.
    void TearDown() override {
        // The loop goes over the addresses of the members because a unique_ptr cannot be copied
        // and reset() has to empty the member itself.
        for (auto* p : {&cfgpush_, &agent_}) {
            if (*p) {
                stop(**p);
                p->reset();
            }
        }
        // The section writer is ended by its own "quit" rather than by a signal, so that it leaves
        // its loop, unmaps the view and closes the section. It looks at its flag once per 200 ms
        // sleep, well within the 5 seconds allowed.
        if (writer_) {
            writer_->write_stdin("quit\n");
            writer_->wait_exit(5);
            writer_.reset();
        }
        // fs::remove takes away the link itself and not what it points to, so it also works on a
        // link whose emulator port is already gone.
        sim_.reset();
        for (const auto& link : links_) {
            fs::remove(link);
        }
        fs::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write_file(const std::string& name, const std::string& text) {
        std::ofstream(path(name), std::ios::binary) << text;
    }

    // The emulator with one port per name in `links` (in the test folder).
    void start_sim(const std::vector<std::string>& links, std::vector<std::string> args = {}) {
        // The caller's arguments come after the links. The order of the links matters to the
        // tests: they read the first one as port 0 of the JSON lines and the second one as port 1.
        std::vector<std::string> argv{bin_path("vorlo-sim"), "--json", "--quiet"};
        for (const auto& l : links) {
            argv.insert(argv.end(), {"--link", path(l)});
        }
        argv.insert(argv.end(), args.begin(), args.end());
        // The old emulator is destroyed before the new one is made. The assignment alone would
        // start the new process first and have two emulators for a moment, possibly with the same
        // link path.
        sim_.reset();
        sim_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{}, "", true);
        ASSERT_GE(sim_->wait_for_line("READY", 5), 0) << sim_->output();
    }

    // A free COM port of the prefix, linked to `target` (a port of the
    // emulator, which may come and go); removed after the test.
    std::string com(const std::string& target) {
        // Numbers 20 to 249 are tried from the bottom, so a number freed by an earlier case is
        // given out again. COM249 comes last, which lets the report test use that name for a port
        // that is not there.
        for (int n = 20; n < 250; ++n) {
            const std::string link = prefix_ + "/dosdevices/com" + std::to_string(n);
            // Creating the link is also the test for a free number: symlink fails when the name
            // exists, so two runs on one prefix cannot both take it. The target need not exist
            // yet.
            if (::symlink(target.c_str(), link.c_str()) == 0) {
                links_.push_back(link);
                return "COM" + std::to_string(n);
            }
        }
        // ADD_FAILURE is used because an ASSERT macro returns nothing and so does not compile in a
        // function with a result. COM0 is outside the range tried above, so it cannot be mistaken
        // for a linked port.
        ADD_FAILURE() << "no free COM number in " << prefix_;
        return "COM0";
    }

    // Starts one of our programs through wine-run with the test folder as its working directory;
    // that is why the settings files and "sensors.json" can be named without a path. The entries
    // of `extra` are environment settings, not arguments. With `pipe_stdin` the test can write to
    // the program's standard input or close it.
    std::unique_ptr<ChildProcess> exe(const std::string& name, std::vector<std::string> extra,
                                      bool pipe_stdin = false) {
        // Turns wine's own debug messages off; they would otherwise mix with the program lines
        // that the tests search and count.
        extra.push_back("WINEDEBUG=-all");
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{env("VORLO_SOURCE_DIR") + "/cmake/wine-run", prefix_,
                                     win_bin_ + "/" + name},
            extra, dir_, pipe_stdin);
    }

    // Any wine program (a path as wine takes it) with arguments, in the test folder.
    std::unique_ptr<ChildProcess> run_wine(std::vector<std::string> argv,
                                           std::vector<std::string> extra = {}) {
        // The wrapper and the prefix go in front of the program, so callers pass only what they
        // would type under Windows.
        argv.insert(argv.begin(), {env("VORLO_SOURCE_DIR") + "/cmake/wine-run", prefix_});
        extra.push_back("WINEDEBUG=-all");
        return std::make_unique<ChildProcess>(argv, extra, dir_);
    }

    // Writes the whole set of agent files anew and then starts the agent. The display mode
    // "5-1-2-1" reaches the first device as currentdisplaymode 5 and currentdisplaytemp 2, and the
    // second device as currentdisplaymode 1; the "-5" arrives as mytimezone.
    void start_agent(int model, const std::string& ports, std::vector<std::string> extra = {}) {
        write_file("clientconfig.ini", "[client]\nmodel = " + std::to_string(model) +
                                           "\ndisk1_offset = 0\ndisk2_offset = 1\n"
                                           "gpu1_offset = 0\ngpu2_offset = 1\n"
                                           "synchronous_gpu = 1\nusb_port = AUTO\n");
        write_file("display_mode.txt", "5-1-2-1");
        write_file("timezone.txt", "-5");
        write_file("sensors.json", kSensorTree);
        // A caller that names its own release host must keep it, so the default is added only when
        // no entry starts with that name; rfind with position 0 is a test for a prefix. The
        // default is a loopback address, which keeps the release check from leaving the machine.
        const bool own_host = std::any_of(extra.begin(), extra.end(), [](const std::string& e) {
            return e.rfind("TRAYLINK_RELEASE_HOST=", 0) == 0;
        });
        extra.insert(extra.end(), {"VORLO_SERIAL_PORTS=" + ports, "VORLO_READ_TIMEOUT_S=2",
                                   "TRAYLINK_SENSOR_REPLAY=sensors.json"});
        if (!own_host) {
            extra.push_back("TRAYLINK_RELEASE_HOST=127.0.0.1:1");
        }
        agent_ = exe("traylink.exe", extra);
    }

    // Does not write wificonfig.ini: the caller writes it or leaves it out on purpose. The timeout
    // is in seconds: "1" makes a failed reply show up soon, "60" keeps the program waiting far
    // longer than the step that is tested.
    void start_cfgpush(const std::string& ports, const std::string& timeout_s = "3") {
        cfgpush_ = exe("cfgpush.exe",
                       {"VORLO_SERIAL_PORTS=" + ports, "VORLO_READ_TIMEOUT_S=" + timeout_s});
    }

    // Ctrl+C, then the exit status (-1 when the program does not end).
    static int stop(ChildProcess& p) {
        p.signal(SIGINT);
        // The tests expect 1 from the agent. From cfgpush.exe they expect 0 after an upload, 2
        // without settings, 3 when no port opens, 4 after a failed upload and 5 when it is stopped
        // while waiting. So -1 cannot be taken for an expected result.
        return p.wait_exit(10).value_or(-1);
    }

    // The emulator's frames of one kind on one port, oldest first.
    std::vector<json> frames(int port, const std::string& kind) const {
        // Reads the emulator's whole output again on each call, so the result grows during a test
        // and starts from nothing after start_sim.
        std::vector<json> out;
        for (const auto& l : sim_->lines()) {
            // Skips lines such as READY. The test for "{" also matters to value() below, which
            // throws when the parsed JSON is not an object.
            if (l.empty() || l[0] != '{') {
                continue;
            }
            // The last argument turns exceptions off: a line that is not complete JSON gives a
            // discarded value and is left out.
            const json j = json::parse(l, nullptr, false);
            if (!j.is_discarded() && j.value("port", -1) == port && j.value("kind", "") == kind) {
                out.push_back(j);
            }
        }
        return out;
    }

    // Waits until at least `n` frames have come since the emulator started, not `n` new ones. To
    // wait for new frames, take the count first and ask for more than it: with 7 status frames so
    // far, before + 2 waits for the ninth. Looks every 50 ms and gives false when the time is up.
    bool wait_frames(int port, const std::string& kind, std::size_t n, double timeout_s) const {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<int>(timeout_s * 1000));
        while (std::chrono::steady_clock::now() < until) {
            if (frames(port, kind).size() >= n) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The cycle frames of one port in the order they came, which frames() cannot show because it
    // takes one kind at a time. Version requests, settings and replies are left out, so the result
    // can be compared with a plain list of cycles.
    std::vector<std::string> kinds(int port) const {
        std::vector<std::string> out;
        for (const auto& l : sim_->lines()) {
            const json j = json::parse(l, nullptr, false);
            if (!j.is_discarded() && j.value("port", -1) == port) {
                const std::string k = j.value("kind", "");
                if (k == "status" || k == "core" || k == "gpu") {
                    out.push_back(k);
                }
            }
        }
        return out;
    }

    // The agent's log in the prefix's profile, %LOCALAPPDATA%\Vorlo\traylink.log
    // (the agent started from the desktop writes it; the report quotes it).
    std::string agent_log() const {
        // The profile folder is named after the account of the current user id, not after an
        // environment variable that may be unset or differ.
        return prefix_ + "/drive_c/users/" + ::getpwuid(::getuid())->pw_name +
               "/AppData/Local/Vorlo/traylink.log";
    }

    // Counts lines, not occurrences: a line that holds the text twice counts once. It looks at
    // what has been printed so far and does not wait, so call it after a wait for a later line.
    int count(const ChildProcess& p, const std::string& needle) const {
        const auto lines = p.lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
            return l.find(needle) != std::string::npos;
        }));
    }

    std::string prefix_;
    std::string win_bin_;
    // Made together with the fixture, before SetUp runs, so TearDown has a folder to remove even
    // when SetUp stopped at its first check.
    std::string dir_ = make_temp_dir();
    // The links that TearDown still has to remove, newest last. A test that loops over cases
    // removes the newest link and pops it, which frees its COM number for the next case.
    std::vector<std::string> links_;
    std::unique_ptr<ChildProcess> sim_;
    std::unique_ptr<ChildProcess> agent_;
    std::unique_ptr<ChildProcess> cfgpush_;
    std::unique_ptr<ChildProcess> writer_;
};

// Follows one device through discovery, the version handshake, two full cycles, a lost port and
// its return. The steps build on each other, so the waits that the later ones depend on are
// ASSERTs.
TEST_F(WindowsPrograms, TraylinkDrivesModelThreeAndComesBackAfterAnUnplug) {
    // The 8th frame (version request, then the frames of the cycles) is
    // answered and the port hangs up; it comes back 1.5 s later.
    start_sim({"vorlo0"},
              {"--version-line", "VORLO3-1.85-2", "--hangup-after", "8", "--replug-after", "1.5"});
    // The link stays the same while the emulator's port goes away and comes back, so the agent
    // finds the device again under the same COM name.
    const std::string port = com(path("vorlo0"));
    start_agent(3, port + "|" + kCp210x);
    auto& a = *agent_;
    ASSERT_GE(a.wait_for_line("Hardware Version : 1.85", 20), 0) << a.output();
    EXPECT_GE(count(a, "Found in " + port), 1) << "discovery by the bridge's description";
    EXPECT_EQ(count(a, "Started serial at " + port), 1);
    // Frame 1 is the version request, 2 to 4 the first cycle and 5 to 7 the second, so two gpu
    // frames are due before the hang-up at frame 8. With a smaller --hangup-after this wait would
    // also cover the time without a port.
    ASSERT_TRUE(wait_frames(0, "gpu", 2, 10)) << sim_->output() << a.output();

    auto k = kinds(0);
    // A third cycle may already have begun, so only the first six kinds are compared. The wait for
    // two gpu frames above makes sure that six are there.
    k.resize(6);
    EXPECT_EQ(k, (std::vector<std::string>{"status", "core", "gpu", "status", "core", "gpu"}));
    const json s = frames(0, "status").at(0)["fields"];
    EXPECT_EQ(s["currentdisplaymode"], 5);
    EXPECT_EQ(s["currentdisplaytemp"], 2);
    // Both names arrive shortened: "NVIDIA GeForce RTX 3060" as "RTX3060", and "Intel(R) Core(TM)
    // i7-8700 CPU @ 3.20GHz" as "Corei7-8700".
    EXPECT_EQ(s["gpuname"], "RTX3060");
    EXPECT_EQ(s["cpuname"], "Corei7-8700");
    EXPECT_EQ(s["gpuload"], 37);
    EXPECT_EQ(s["cputemp"], 55);
    EXPECT_EQ(s["mytimezone"], -5);
    // The replayed tree gives no figures for these three, so the test only sets bounds: at least
    // one core, no fewer threads than cores, and some memory in use.
    EXPECT_GE(s["cpucore"].get<int>(), 1);
    EXPECT_GE(s["cputhread"].get<int>(), s["cpucore"].get<int>());
    EXPECT_GT(s["ramusage"].get<int>(), 0);
    EXPECT_EQ(frames(0, "core").at(0)["fields"]["cores"][0],
              (json{{"load", 20}, {"freq", 3600}, {"temp", 50}}));
    EXPECT_EQ(frames(0, "gpu").at(0)["fields"]["gpus"],
              json::parse(R"([{"name":"RTX3060","type":1,"load":37,"freq":1777,"temp":61}])"));

    // The unplug: two lines, back to discovery, the port opened again, no
    // second handshake, and frames flow again.
    const int error = a.wait_for_line("Process Exception in line ", 10);
    ASSERT_GE(error, 0) << a.output();
    // The search starts at the index of the exception line. Without it the "Started serial at"
    // line from before the unplug would match at once.
    ASSERT_GE(a.wait_for_line("Started serial at " + port, 10, error), 0) << a.output();
    // The count is taken after the port was opened again, so the wait below asks for two more
    // status frames and not for old ones.
    const std::size_t before = frames(0, "status").size();
    EXPECT_TRUE(wait_frames(0, "status", before + 2, 10)) << a.output();
    EXPECT_EQ(count(a, "Hardware Version"), 1);

    // Ctrl+C ends the agent like the menu's Quit.
    EXPECT_EQ(stop(a), 1) << a.output();
    agent_.reset();
}

TEST_F(WindowsPrograms, TraylinkDrivesTwoModelTwoDevicesAndSurvivesASilentOne) {
    start_sim({"vorlo0", "vorlo1"}, {"--status-replies", "ACK,ACK,silent,ACK"});
    const std::string p0 = com(path("vorlo0"));
    const std::string p1 = com(path("vorlo1"));
    // Two entries separated by ";", both with the same bridge description, so the description
    // alone does not tell the devices apart.
    start_agent(2, p0 + "|" + kCh340 + ";" + p1 + "|" + kCh340);
    auto& a = *agent_;
    // Waits for the second device because the agent serves both in turn; the at(0) on port 0 below
    // would throw if the first one had received no status frame by then.
    ASSERT_TRUE(wait_frames(1, "status", 1, 20)) << sim_->output() << a.output();
    EXPECT_EQ(frames(0, "status").at(0)["fields"]["currentdisplaymode"], 5);
    EXPECT_EQ(frames(1, "status").at(0)["fields"]["currentdisplaymode"], 1);
    // The silent reply runs into the 2 s bound: back to discovery, then on.
    const int where = a.wait_for_line("Process Exception in line ", 15);
    // At least 1, not 0 as in the other waits: the next check reads the line before this one, and
    // index 0 has none.
    ASSERT_GE(where, 1) << a.output();
    EXPECT_TRUE(a.lines().at(static_cast<std::size_t>(where) - 1).starts_with("Error"));
    ASSERT_GE(a.wait_for_line("Started serial at " + p0, 10, where), 0) << a.output();
    const std::size_t before = frames(1, "status").size();
    EXPECT_TRUE(wait_frames(1, "status", before + 1, 15)) << a.output();
}

TEST_F(WindowsPrograms, FrameRateFromAWineSideOverlayReachesTheDevice) {
    // The section must exist before the agent starts, hence the wait for READY. Standard input is
    // a pipe because the writer ends when its input ends, and because TearDown writes "quit" to
    // it.
    writer_ = exe("fps-section-writer.exe", {}, true);
    ASSERT_GE(writer_->wait_for_line("READY", 20), 0) << writer_->output();
    start_sim({"vorlo0"});
    start_agent(3, com(path("vorlo0")) + "|" + kCp210x);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    int fps = 0;
    // Takes the highest value of the status frames so far, since the first ones may come before a
    // frame rate is known; a missing field counts as 0. 599 frames over 10,000 ms are 59.9 per
    // second and the device is to get 59. A rounded 60 would stay the highest value, run out the
    // 25 seconds and fail.
    while (fps != 59 && std::chrono::steady_clock::now() < until) {
        for (const auto& f : frames(0, "status")) {
            fps = std::max(fps, f["fields"].value("showfps", 0));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(fps, 59) << sim_->output() << agent_->output();
}

TEST_F(WindowsPrograms, CfgpushUploadsWithProgress) {
    // Makes the device send five waiting lines before it acknowledges. The first is not shown on
    // the console, so four are counted below.
    start_sim({"dev0"}, {"--config-lines", "count:5"});
    write_file("wificonfig.ini", kWifiConfig);
    const std::string port = com(path("dev0"));
    start_cfgpush(port + "|" + kCp210x);
    auto& c = *cfgpush_;
    // The acknowledgement is printed after the discovery and opening lines, so the waits further
    // down use a timeout of 0 and only look at what is already there.
    ASSERT_GE(c.wait_for_line("ACK RECV from " + port, 30), 0) << c.output();
    EXPECT_EQ(c.lines().at(0), "Vorlo SERA Wifi Configure v1.0...") << c.output();
    EXPECT_GE(c.wait_for_line("Found USB Vorlo on port " + port, 0), 0);
    EXPECT_GE(c.wait_for_line("Started serial at " + port, 0), 0);
    EXPECT_EQ(count(c, "RECV :  CONFIG WAIT"), 4);  // the first line after the write is not shown
    EXPECT_EQ(count(c, "RECV :  ACKCONFIG"), 1);
    // Searches for the part before the "#", so a password cut at that character would be found as
    // well as the whole one.
    EXPECT_EQ(count(c, "s3cr"), 0) << "password in clear on the console";
    const auto settings = frames(0, "settings");
    ASSERT_EQ(settings.size(), 1u) << sim_->output();
    EXPECT_EQ(settings[0]["fields"]["password"], "s3cr#t");
    EXPECT_EQ(stop(c), 0) << c.output();
    cfgpush_.reset();
}

TEST_F(WindowsPrograms, TraylinkReleaseCheckRefusesFaultyServersInWords) {
    // traylink.exe's release check against the test server's side servers
    // (a certificate or protocol fault each), the test authority trusted
    // through TRAYLINK_CA_FILE; no device, so the agent waits in discovery.
    const HttpsTestServer& server = https_test_server();
    for (const char* name : {"delay", "location"}) {
        fs::remove(server.root / name);  // what other tests of the run left
    }
    std::ofstream(server.root / "version.json") << R"({"version_number": 10000})";
    // Wine shows the Linux root folder as drive Z:, so putting "Z:" before a Linux path gives a
    // path that the Windows program can open.
    const std::string ca = "Z:" + server.ca_file.string();
    // The Linux device /dev/zero exists and can be read without end. The program has to refuse it
    // by its kind; reading it to the end would never finish.
    const std::string zero = "Z:\\dev\\zero";
    // One row per server: its name, the authority file given to the agent, and the lines expected
    // from the release check. The last row uses the good server again, but with an authority file
    // that is refused, so two lines are due: the refusal, then the untrusted authority that
    // follows from it.
    const struct {
        const char* server;
        std::string ca_file;
        std::vector<std::string> lines;  // the release check's, in order; the
                                         // last one's address is added below
    } rows[] = {
        {"good", ca, {R"({"version_number":10000})"}},
        {"codesigning", ca, {tls_refusal::wrong_purpose}},
        {"clientauth", ca, {tls_refusal::wrong_purpose}},
        {"tls11", ca, {tls_refusal::handshake_failed}},
        {"expired", ca, {tls_refusal::expired}},
        {"notyetvalid", ca, {tls_refusal::not_yet_valid}},
        {"wrongname", ca, {tls_refusal::wrong_name("localhost")}},
        {"selfsigned", ca, {tls_refusal::untrusted_authority}},
        {"notca", ca, {tls_refusal::issuer_not_authority}},
        {"good",
         zero,
         {tls_refusal::authority_file_refused(zero, "is not a regular file"),
          tls_refusal::untrusted_authority}},
    };
    for (const auto& row : rows) {
        const std::string host = https_case_host(row.server);
        std::vector<std::string> want = row.lines;
        // A row that starts with "{" is the fetched JSON, printed as it is. In the others only the
        // last line gets the "Error fetching JSON" wrapping and the address; an earlier line, such
        // as the refused authority file, stands alone.
        if (want.back()[0] != '{') {
            want.back() =
                "Error fetching JSON: " + want.back() + " (https://" + host + "/version.json)";
        }
        // No ports are given, so the agent finds no device and goes on looking. Because the host
        // is passed here, start_agent does not add its loopback default.
        start_agent(1, "", {"TRAYLINK_RELEASE_HOST=" + host, "TRAYLINK_CA_FILE=" + row.ca_file});
        auto& a = *agent_;
        ASSERT_GE(a.wait_for_line(want.back(), 30), 0) << row.server << ": " << a.output();
        const auto lines = a.lines();
        const auto last = std::find(lines.begin(), lines.end(), want.back());
        // Makes sure that enough lines come before the match to compare a whole block. With two
        // lines wanted and the match at index 0, 1 is less than 2 and the test stops here, before
        // the subtraction below could go in front of the first line.
        ASSERT_GE(last - lines.begin() + 1, static_cast<long>(want.size())) << a.output();
        // Compares the block that ends with the matched line, so the expected lines must follow
        // each other directly with nothing between them.
        EXPECT_EQ(std::vector<std::string>(last + 1 - static_cast<long>(want.size()), last + 1),
                  want)
            << a.output();
        stop(a);
        agent_.reset();
    }
}

TEST_F(WindowsPrograms, CfgpushFailuresAndTheirExitStatus) {
    // `script` is what the emulator answers to the settings, `line` the start of the message and
    // `status` the exit status. The message ends with the port name, which is known only when
    // com() has picked a number, so it is added in the loop.
    struct Case {
        std::string script;
        std::string line;
        int status;
    };
    const Case cases[] = {
        {"silent", "Upload failed: no reply from ", 4},
        {"text:WAIT,hangup", "Upload failed: device disconnected from ", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        start_sim({"dev0"}, {"--config-lines", c.script});
        write_file("wificonfig.ini", kWifiConfig);
        const std::string port = com(path("dev0"));
        // A timeout of one second, so that the silent device leads to its message soon.
        start_cfgpush(port + "|" + kCp210x, "1");
        ASSERT_GE(cfgpush_->wait_for_line(c.line + port, 20), 0) << cfgpush_->output();
        EXPECT_EQ(stop(*cfgpush_), c.status) << cfgpush_->output();
        cfgpush_.reset();
        // Frees the COM number and forgets the link, so that each case starts with the same links
        // as the first.
        fs::remove(links_.back());
        links_.pop_back();
    }
    // No settings file: nothing is sent, no port is opened.
    start_sim({"dev0"});
    // The cases above left their settings file in the test folder; it has to go for the program to
    // meet a missing one.
    fs::remove(path("wificonfig.ini"));
    start_cfgpush(com(path("dev0")) + "|" + kCp210x);
    ASSERT_GE(
        cfgpush_->wait_for_line("Cannot read the settings: wificonfig.ini: file not found", 20), 0)
        << cfgpush_->output();
    EXPECT_EQ(stop(*cfgpush_), 2);
    cfgpush_.reset();
    EXPECT_TRUE(frames(0, "settings").empty());
}

// For a failure message: how a program that printed too little ended.
std::string how_it_ended(ChildProcess& p) {
    // May wait up to a second. That costs nothing in a passing test, as GoogleTest evaluates the
    // streamed message only when the check fails.
    const std::optional<int> status = p.wait_exit(1);
    return status ? "\n(ended with status " + std::to_string(*status) + ")" : "\n(still running)";
}

TEST_F(WindowsPrograms, PortHeldByTraylinkIsBusyForCfgpushAndClosingWhileWaitingFreesIt) {
    start_sim({"dev0"}, {"--config-lines", "silent"});
    write_file("wificonfig.ini", kWifiConfig);
    const std::string port = com(path("dev0"));
    start_agent(3, port + "|" + kCp210x);
    // The version line shows that the agent has opened the port and talked to the device. Starting
    // cfgpush.exe earlier would leave open which of the two gets the port.
    ASSERT_GE(agent_->wait_for_line("Hardware Version : ", 20), 0) << agent_->output();

    start_cfgpush(port + "|" + kCp210x);
    ASSERT_GE(cfgpush_->wait_for_line("No device port could be opened. Nothing was sent.", 20), 0)
        << cfgpush_->output() << how_it_ended(*cfgpush_);
    // Exactly one busy line: the program must name the reason, and must not repeat it for the same
    // port.
    EXPECT_EQ(count(*cfgpush_, kBusyLine), 1) << cfgpush_->output();
    EXPECT_EQ(stop(*cfgpush_), 3);
    cfgpush_.reset();
    EXPECT_EQ(stop(*agent_), 1);
    agent_.reset();

    // Now cfgpush gets the port; the device never acknowledges; Ctrl+C while
    // it waits ends it at once and frees the port for the next program.
    start_cfgpush(port + "|" + kCp210x, "60");
    ASSERT_GE(cfgpush_->wait_for_line("Found device", 20), 0)
        << cfgpush_->output() << how_it_ended(*cfgpush_);
    // Once the settings have reached the device, the program is waiting for an acknowledgement
    // that does not come. Only from here on does Ctrl+C test the end of a waiting upload.
    ASSERT_TRUE(wait_frames(0, "settings", 1, 10)) << sim_->output();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(stop(*cfgpush_), 5);
    // The bound of 5 seconds lies far below the read timeout of 60, so an end within it comes from
    // Ctrl+C and not from the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    cfgpush_.reset();
    start_cfgpush(port + "|" + kCp210x, "60");
    EXPECT_GE(cfgpush_->wait_for_line("Found device", 20), 0)
        << cfgpush_->output() << how_it_ended(*cfgpush_);
    // This program opened the port without a busy line, which shows that the stopped one had let
    // go of it.
    EXPECT_EQ(count(*cfgpush_, kBusyLine), 0);
}

// A report file's text.
std::string slurp(const std::string& file) {
    // A file that cannot be opened gives an empty text. The searches of the caller then fail as
    // ordinary checks, without an exception here.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The part of a report from the heading of `port` to the next heading.
std::string port_part(const std::string& report, const std::string& port) {
    // The closing backquote belongs to the search: without it the heading of COM2 would also match
    // COM20. When no heading follows, find gives npos, and the length passed to substr is still
    // larger than what is left, so the part runs to the end of the report.
    const auto at = report.find("### `" + port + "`");
    return at == std::string::npos ? std::string()
                                   : report.substr(at, report.find("\n#", at + 1) - at);
}

TEST_F(WindowsPrograms, ReportThroughComLinksWithAnsweringSilentGarbageAndHeldPorts) {
    // One emulator per behaviour; the held port's device never takes the
    // settings, so cfgpush.exe keeps it while the report runs.
    std::vector<std::unique_ptr<ChildProcess>> sims;
    std::vector<std::string> names;
    // The position ties everything together: script i runs on link "dev" + i and gets the name
    // names[i]. 0 answers, 1 is silent, 2 sends garbage and 3 is the port that cfgpush.exe holds.
    const std::vector<std::vector<std::string>> scripts{{},
                                                        {"--version-replies", "silent"},
                                                        {"--version-replies", "text:garbage"},
                                                        {"--config-lines", "silent"}};
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        std::vector<std::string> argv{bin_path("vorlo-sim"), "--json", "--quiet", "--link",
                                      path("dev" + std::to_string(i))};
        argv.insert(argv.end(), scripts[i].begin(), scripts[i].end());
        sims.push_back(std::make_unique<ChildProcess>(argv, std::vector<std::string>{}, "", true));
        ASSERT_GE(sims.back()->wait_for_line("READY", 5), 0) << sims.back()->output();
        names.push_back(com(path("dev" + std::to_string(i))));
    }
    write_file("wificonfig.ini", kWifiConfig);
    // 60 seconds of patience, so that the program still holds the port when the report, allowed 40
    // seconds, gets to it.
    start_cfgpush(names[3] + "|" + kCp210x, "60");
    ASSERT_GE(cfgpush_->wait_for_line("Found device", 20), 0) << cfgpush_->output();

    write_file("clientconfig.ini",
               "[client]\nmodel = 3\ndisk1_offset = 0\ndisk2_offset = 1\ngpu1_offset = 0\n"
               "gpu2_offset = 1\nsynchronous_gpu = 1\nusb_port = AUTO\n");
    write_file("sensors.json", kSensorTree);
    std::string ports;
    for (const auto& n : names) {
        ports += n + "|" + kCp210x + ";";
    }
    // The loop leaves a ";" at the end, so this entry can follow directly. With it five ports are
    // named, while the report is to count four.
    ports += "COM249|USB-SERIAL CH340";  // not there: not listed
    const auto started = std::chrono::steady_clock::now();
    auto report = std::make_unique<ChildProcess>(
        std::vector<std::string>{env("VORLO_SOURCE_DIR") + "/cmake/wine-run", prefix_,
                                 win_bin_ + "/traylink.exe", "--report"},
        std::vector<std::string>{"WINEDEBUG=-all", "VORLO_SERIAL_PORTS=" + ports,
                                 "VORLO_READ_TIMEOUT_S=2", "TRAYLINK_SENSOR_REPLAY=sensors.json",
                                 "TRAYLINK_RELEASE_HOST=127.0.0.1:1"},
        dir_);
    ASSERT_EQ(report->wait_exit(40), 0) << report->output();
    // Measured from before the start, so wine's own start-up is included. The wait above allows
    // longer, so that a slow report fails here with its time and not as one that never ended.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_GE(report->wait_for_line("Diagnostics report written to ", 0), 0) << report->output();
    const std::string r = slurp(path("vorlo-report.txt"));
    // Kept for people to read (build/windows/report-under-wine.md).
    std::ofstream(win_bin_ + "/../report-under-wine.md") << r;

    EXPECT_NE(r.find("(under wine "), std::string::npos) << r;
    EXPECT_NE(r.find("64-bit program"), std::string::npos) << r;
    EXPECT_NE(r.find("ssid: `home`; password: 6 bytes (not shown)"), std::string::npos) << r;
    EXPECT_EQ(r.find("s3cr#t"), std::string::npos) << "the Wi-Fi password is in the report";
    EXPECT_NE(r.find("- The system lists 4 ports (from VORLO_SERIAL_PORTS)"), std::string::npos)
        << r;
    EXPECT_NE(port_part(r, names[0]).find(": firmware 1.6, edition code 2, TFT KALO"),
              std::string::npos)
        << r;
    // The "2.0 s" comes from VORLO_READ_TIMEOUT_S=2 above; the two have to be changed together.
    EXPECT_NE(port_part(r, names[1]).find("no reply line within 2.0 s"), std::string::npos) << r;
    EXPECT_NE(port_part(r, names[2]).find("holds no version"), std::string::npos) << r;
    const std::string held = port_part(r, names[3]);
    EXPECT_NE(held.find("is busy"), std::string::npos) << held;
    EXPECT_NE(held.find("A Vorlo program holds it"), std::string::npos) << held;
    EXPECT_NE(r.find("- CPU: `Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz`; temperature readable: "
                     "yes"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("- GPU: 1 found, the last `RTX3060`"), std::string::npos) << r;
    EXPECT_NE(r.find("- Cores: "), std::string::npos) << r;
    EXPECT_NE(r.find("; reached: no"), std::string::npos) << r;
    EXPECT_NE(r.find("## Agent log"), std::string::npos) << r;
    // Counts the version requests in the answering emulator's own log. The report may ask this
    // device once; a second request would show that it goes through the port twice.
    int requests = 0;
    for (const auto& l : sims[0]->lines()) {
        requests += l.find("\"kind\":\"version\"") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(requests, 1) << sims[0]->output();
    stop(*cfgpush_);
    cfgpush_.reset();
}

TEST_F(WindowsPrograms, ReportSensorLibraryMissingAndPresentAndAPortThatNeverAnswers) {
    // No agent log of an earlier case or run: the report quotes it, and an
    // agent that loaded its library says so in it.
    fs::remove(agent_log());
    fs::remove(agent_log() + ".1");
    // A port that never answers, each reply allowed a minute.
    int master = -1;
    int slave = -1;
    char name[256] = {};
    // The test keeps the master side open and neither reads nor writes it, so the port opens
    // normally and stays silent. Closing the master would hang the port up, which is a different
    // failure. The slave side is closed at once, because only its name is needed.
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    const std::string port = com(name);
    // traylink.exe alone (no helper: no library), and beside a stand-in helper
    // that serves a library's tree.
    struct Case {
        std::string folder;
        bool helper;
    };
    // Each case has its own folder with its own copy of the program, so the helper is beside it or
    // not, whatever lies in the folder of the built programs.
    for (const Case& c : {Case{"missing", false}, Case{"present", true}}) {
        SCOPED_TRACE(c.folder);
        const std::string folder = path(c.folder);
        fs::create_directories(folder);
        fs::copy_file(win_bin_ + "/traylink.exe", folder + "/traylink.exe");
        if (c.helper) {
            // The helper is copied under the name sensor-helper.exe, the one it has beside an
            // installed agent.
            fs::copy_file(win_bin_ + "/sensor_helper_standin.exe", folder + "/sensor-helper.exe");
        }
        const auto started = std::chrono::steady_clock::now();
        ChildProcess report({env("VORLO_SOURCE_DIR") + "/cmake/wine-run", prefix_,
                             folder + "/traylink.exe", "--report"},
                            {"WINEDEBUG=-all", "VORLO_SERIAL_PORTS=" + port + "|" + kCp210x,
                             "VORLO_READ_TIMEOUT_S=60", "TRAYLINK_RELEASE_HOST=127.0.0.1:1"},
                            folder);
        ASSERT_EQ(report.wait_exit(40), 0) << report.output();
        // A reply may take 60 seconds here, so a report that waited for it could not be done in
        // 20. Ending in time shows that the report has a bound of its own for each port.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        const std::string r = slurp(folder + "/vorlo-report.txt");
        EXPECT_NE(port_part(r, port).find("did not end within the report's time bound"),
                  std::string::npos)
            << r;
        EXPECT_NE(r.find("Try Mode 1"), std::string::npos) << r;
        // With the helper the first mode succeeds. Without it a second mode is tried and no "->
        // Success" may appear; the report still ends with status 0 and only tells that the agent
        // itself would end with 3.
        if (c.helper) {
            EXPECT_NE(r.find("Mode 1 -> Success"), std::string::npos) << r;
            EXPECT_NE(r.find("- CPU: `Stand-in CPU`; temperature readable: yes, the sweep's CPU "
                             "temperature 45.0 C"),
                      std::string::npos)
                << r;
        } else {
            EXPECT_NE(r.find("Try Mode 2"), std::string::npos) << r;
            EXPECT_EQ(r.find("-> Success"), std::string::npos) << r;
            EXPECT_NE(r.find("- Result: the sensors could not be loaded; the agent ends here with "
                             "status 3"),
                      std::string::npos)
                << r;
        }
    }
    ::close(master);
}

// Whether the process /proc/PID runs in this run's wine prefix: another run
// on the machine (another build tree, another user) may run the same program.
bool in_our_prefix(const fs::path& proc) {
    // Without WINEPREFIX there is nothing to compare with, so each process is accepted.
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) {
        return true;
    }
    std::ifstream in(proc / "environ", std::ios::binary);
    const std::string wanted = std::string("WINEPREFIX=") + prefix;
    // The entries of /proc/PID/environ are separated by NUL bytes, hence the delimiter. Whole
    // entries are compared, so the prefix /tmp/a does not match a process in /tmp/ab. A file that
    // cannot be read yields no entry, and the process is taken as not ours.
    for (std::string entry; std::getline(in, entry, '\0');) {
        if (entry == wanted) {
            return true;
        }
    }
    return false;
}

// The Linux process of a running wine program whose command line names
// `program` in this run's wine prefix; -1 when there is none.
pid_t wine_process(const std::string& program) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // Only the entries of /proc whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(e.path() / "cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        // A process that ended in the meantime has an empty command line and does not match.
        // desktop-start and wine-run are left out because they carry the wanted program's name as
        // an argument: a signal to them would not reach the program itself.
        if (cmdline.find(program) != std::string::npos &&
            cmdline.find("desktop-start") == std::string::npos &&
            cmdline.find("wine-run") == std::string::npos && in_our_prefix(e.path())) {
            return static_cast<pid_t>(std::stoi(name));
        }
    }
    return -1;
}

// Ctrl+C under wine ends each program at once (well within 0.2 s), with a
// window and without a display, and the agent sends no frame after it.
TEST_F(WindowsPrograms, BothProgramsEndAtOnceOnSigintWithAndWithoutADisplay) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kAtOnce = std::chrono::milliseconds(200);
    auto ended_at_once =
        [&](ChildProcess& p, int status, const std::string& what) {
            // The time is taken before the signal is sent, so its delivery counts too. The wait
            // allows 10 seconds although 0.2 is the limit, so that a slow program is reported with
            // the time it took.
            const auto asked = Clock::now();
            p.signal(SIGINT);
            EXPECT_EQ(p.wait_exit(10).value_or(-1), status) << what << "\n" << p.output();
            const auto took = Clock::now() - asked;
            EXPECT_LT(took, kAtOnce)
                << what << " took "
                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        };
    for (const std::string display : {"with a display", "without a display"}) {
        SCOPED_TRACE(display);
        std::vector<std::string> extra;
        if (display == "without a display") {
            // An empty DISPLAY hides the display of the test's own session from the program;
            // leaving the entry out would pass that display on.
            extra.push_back("DISPLAY=");
        }
        start_sim({"vorlo0"});
        start_agent(3, com(path("vorlo0")) + "|" + kCp210x, extra);
        ASSERT_TRUE(wait_frames(0, "status", 3, 30)) << sim_->output() << agent_->output();
        // Ctrl+C right after a cycle's last frame, so that no frame is on its
        // way: every frame the emulator reports later was sent after it.
        const std::size_t cycles = frames(0, "gpu").size();
        ASSERT_TRUE(wait_frames(0, "gpu", cycles + 1, 10)) << sim_->output();
        // Marks the end of the emulator's output before the signal. Only lines from this index on
        // are looked at below, after 1.5 seconds in which a further cycle could show itself.
        const std::size_t sent = sim_->lines().size();
        ended_at_once(*agent_, 1, "traylink.exe");
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::vector<std::string> later;
        for (std::size_t i = sent; i < sim_->lines().size(); ++i) {
            const json j = json::parse(sim_->lines()[i], nullptr, false);
            // Lines of kind "reply" are not frames from the agent; one that answers the last frame
            // may still be printed after the mark.
            if (!j.is_discarded() && j.value("kind", "") != "reply") {
                later.push_back(j.value("kind", "?"));
            }
        }
        EXPECT_TRUE(later.empty()) << "frames after Ctrl+C: " << later.size();
        agent_.reset();
        fs::remove(links_.back());
        links_.pop_back();

        // An upload that finished, then one that could not start.
        start_sim({"dev0"}, {"--config-lines", "count:2"});
        write_file("wificonfig.ini", kWifiConfig);
        const std::string port = com(path("dev0"));
        // start_cfgpush takes no further environment, so the program is started directly. The
        // lambda works on a copy of `extra`, which keeps the display choice and leaves the list as
        // it was for the second start below.
        cfgpush_ = exe("cfgpush.exe", [&] {
            auto e = extra;
            e.insert(e.end(),
                     {"VORLO_SERIAL_PORTS=" + port + "|" + kCp210x, "VORLO_READ_TIMEOUT_S=3"});
            return e;
        }());
        ASSERT_GE(cfgpush_->wait_for_line("ACK RECV from " + port, 30), 0) << cfgpush_->output();
        ended_at_once(*cfgpush_, 0, "cfgpush.exe after an upload");
        cfgpush_.reset();
        fs::remove(path("wificonfig.ini"));
        cfgpush_ = exe("cfgpush.exe", [&] {
            auto e = extra;
            e.insert(e.end(), {"VORLO_SERIAL_PORTS=" + port + "|" + kCp210x});
            return e;
        }());
        ASSERT_GE(cfgpush_->wait_for_line("Cannot read the settings", 30), 0) << cfgpush_->output();
        ended_at_once(*cfgpush_, 2, "cfgpush.exe after a settings error");
        cfgpush_.reset();
        fs::remove(links_.back());
        links_.pop_back();
    }
}

// Each line "KEY: VALUE" of one file's block in exe-resources' output, and
// its manifest.
struct Resources {
    std::vector<std::string> lines;
    std::string manifest;
    bool has(const std::string& text) const {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    bool starts(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& l) { return l.starts_with(text); });
    }
};

TEST_F(WindowsPrograms, EveryProgramCarriesTheManifestTheVersionAndTheIcon) {
    const std::string version = env("VORLO_VERSION");
    ASSERT_FALSE(version.empty()) << "VORLO_VERSION is not set";
    std::vector<std::string> programs{"traylink.exe", "traylinkw.exe", "cfgpush.exe",
                                      "cfgpushw.exe", "vorlo-setup.exe"};
    // The helper is checked only when it was built; the other programs must be there.
    if (fs::exists(win_bin_ + "/sensor-helper.exe")) {
        programs.push_back("sensor-helper.exe");
    }
    std::vector<std::string> argv{win_bin_ + "/exe-resources.exe"};
    for (const auto& p : programs) {
        argv.push_back(win_bin_ + "/" + p);
    }
    auto dump = run_wine(argv);
    ASSERT_EQ(dump->wait_exit(60), 0) << dump->output();
    std::map<std::string, Resources> by_file;
    std::string file;
    bool in_manifest = false;
    // A small state machine: "== " and a path opens a block, "manifest:" switches to collecting
    // the manifest, and the next "== " ends it. The block is filed under the bare file name, so
    // ".../traylink.exe" is found below as "traylink.exe"; "== end" leaves no block open.
    for (const auto& l : dump->lines()) {
        if (l.starts_with("== ")) {
            file = l == "== end" ? "" : fs::path(l.substr(3)).filename().string();
            in_manifest = false;
        } else if (l == "manifest:") {
            in_manifest = true;
        } else if (in_manifest) {
            by_file[file].manifest += l + "\n";
        } else {
            by_file[file].lines.push_back(l);
        }
    }
    for (const auto& p : programs) {
        SCOPED_TRACE(p);
        // operator[] makes an empty entry for a program that the output does not mention, so its
        // checks fail one by one with the output as the message.
        const Resources& r = by_file[p];
        EXPECT_TRUE(r.has("ProductName: Vorlo")) << dump->output();
        EXPECT_TRUE(r.has("ProductVersion: " + version));
        EXPECT_TRUE(r.starts("FileDescription: Vorlo"));
        EXPECT_TRUE(r.starts("icon group "));
        if (p == "vorlo-setup.exe") {
            continue;  // makensis writes the installer's own manifest
        }
        if (p == "sensor-helper.exe") {
            // The C# compiler writes its resources: no manifest of ours (it
            // opens no window), the icon under the compiler's own number.
            EXPECT_TRUE(r.has("OriginalFilename: " + p));
            EXPECT_TRUE(r.has("CompanyName: Vorlo"));
            continue;
        }
        EXPECT_TRUE(r.has("OriginalFilename: " + p));
        EXPECT_TRUE(r.has("CompanyName: Vorlo"));
        EXPECT_TRUE(r.has("icon group 1: 16 32 48 256"));
        EXPECT_NE(r.manifest.find(">UTF-8</activeCodePage>"), std::string::npos) << r.manifest;
        EXPECT_NE(r.manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
        EXPECT_NE(r.manifest.find(">true/pm</dpiAware>"), std::string::npos);
        EXPECT_NE(r.manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
                  std::string::npos);
        EXPECT_NE(r.manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
    }
    // The same version as --version.
    for (const char* p : {"traylink.exe", "cfgpush.exe"}) {
        auto v = run_wine({win_bin_ + "/" + p, "--version"});
        ASSERT_EQ(v->wait_exit(30), 0) << v->output();
        EXPECT_NE(v->output().find(version), std::string::npos) << v->output();
    }
}

// The files of a silent install in a test folder, the per-user settings
// folder, Start-menu entries and uninstall key it makes, removed again
// whatever the test's outcome.
class Installation {
  public:
    Installation(std::string prefix, std::string roaming)
        : prefix_(std::move(prefix)), roaming_(std::move(roaming)) {
        // Clears what an earlier run may have left. The install folder has the process id in its
        // name, but the settings folder and the menu entries have the same place in each run on
        // this prefix.
        remove();
    }
    ~Installation() { remove(); }
    // A copy would delete the installation when it is destroyed, while the first object still
    // stands for it.
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    const std::string root = "vorlo-install-" + std::to_string(::getpid());
    // The install folder, as Windows and as Linux name it.
    const std::string win_dir = "C:\\" + root + "\\Program Files\\Vorlo";
    std::string dir() const { return prefix_ + "/drive_c/" + root + "/Program Files/Vorlo"; }
    std::string settings() const { return roaming_ + "/Vorlo"; }
    std::string menu() const { return roaming_ + "/Microsoft/Windows/Start Menu/Programs"; }

  private:
    void remove() const {
        // The forms with an error code do not throw, which matters because the destructor calls
        // this. Missing files are no error: the uninstaller may have removed them already.
        std::error_code ec;
        fs::remove_all(prefix_ + "/drive_c/" + root, ec);
        fs::remove_all(settings(), ec);
        fs::remove_all(menu() + "/Vorlo", ec);
        fs::remove(menu() + "/StartUp/Vorlo Link.lnk", ec);
    }

    std::string prefix_;
    std::string roaming_;
};

bool holds(const std::string& file, const std::string& text, bool utf16) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // For a UTF-16 search a NUL follows each character, so "ab" becomes the four bytes a, NUL, b,
    // NUL. This holds for ASCII text only. A file that cannot be opened has no bytes, and a
    // non-empty text is then not found.
    std::string needle;
    for (char c : text) {
        needle += c;
        if (utf16) {
            needle += '\0';  // ASCII as UTF-16LE
        }
    }
    return bytes.find(needle) != std::string::npos;
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        out.push_back(e.path().filename().string());
    }
    // The order of a directory listing is not defined, so the names are sorted for comparison.
    // Capitals sort before small letters, which is why README.md comes before cfgpush.exe in the
    // expected lists.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(WindowsPrograms,
       SetupInstallsTraylinkThatRunsFromTheStartMenuFolderAndUninstallKeepsSettings) {
    ASSERT_TRUE(fs::exists(win_bin_ + "/vorlo-setup.exe")) << "no vorlo-setup.exe in " << win_bin_;
    const std::string user = ::getpwuid(::getuid())->pw_name;
    const std::string profile_win = "C:\\users\\" + user + "\\AppData\\Roaming";
    // Declared before the local process objects, so those are destroyed first and the files are
    // removed after them.
    Installation inst(prefix_, prefix_ + "/drive_c/users/" + user + "/AppData/Roaming");
    // No menu entries on the Linux desktop from wine's shortcut handling.
    const std::vector<std::string> quiet{"WINEDEBUG=-all",
                                         "WINEDLLOVERRIDES=winemenubuilder.exe=d"};
    auto wine = [&](std::vector<std::string> argv, const std::string& cwd = "",
                    std::vector<std::string> extra = {}) {
        argv.insert(argv.begin(), {env("VORLO_SOURCE_DIR") + "/cmake/wine-run", prefix_});
        extra.insert(extra.end(), quiet.begin(), quiet.end());
        return std::make_unique<ChildProcess>(argv, extra, cwd.empty() ? dir_ : cwd);
    };
    // A per-user installation: its uninstall entry is the user's own.
    const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vorlo";
    auto reg_value = [&](const std::string& name,
                         const std::string& at = "") -> std::optional<std::string> {
        // Three results: no value when reg reports failure, as for a missing key or name; an empty
        // text when the query worked but showed no REG_SZ line for the name; otherwise the text of
        // the value.
        auto q = wine({"reg", "query", at.empty() ? key : at, "/v", name});
        if (q->wait_exit(30) != 0) {
            return std::nullopt;
        }
        for (const auto& l : q->lines()) {
            const auto at = l.find("REG_SZ    ");
            if (l.find(name) != std::string::npos && at != std::string::npos) {
                // "REG_SZ" and the four blanks after it are 10 characters, so the value begins
                // there and may itself contain blanks.
                return l.substr(at + 10);
            }
        }
        return "";
    };

    // /D= takes the rest of the command line, spaces included, unquoted.
    auto setup = wine(
        {win_bin_ + "/vorlo-setup.exe", "/S", "/D=C:\\" + inst.root + "\\Program", "Files\\Vorlo"});
    ASSERT_EQ(setup->wait_exit(60), 0) << setup->output();
    std::vector<std::string> installed{
        "LICENSE.txt",   "README.md",    "Uninstall.exe", "cfgpush.exe",
        "cfgpushw.exe",  "cpuicon.ico",  "traylink.exe",  "traylinkw.exe",
        "vorlo.png",     "wificonfig.example.ini"};
    // The expected list has to stay sorted because names_in sorts, so it is sorted again after the
    // two helper files are added.
    if (fs::exists(win_bin_ + "/sensor-helper.exe")) {
        installed.push_back("sensor-helper.exe");
        installed.push_back("sensor-helper.exe.config");
        std::sort(installed.begin(), installed.end());
    }
    ASSERT_EQ(names_in(inst.dir()), installed);
    EXPECT_EQ(names_in(inst.settings()),
              (std::vector<std::string>{"clientconfig.ini", "cpuicon.ico", "vorlo.png"}));
    for (const char* link : {"Vorlo/Vorlo Link.lnk", "Vorlo/Vorlo Settings Upload.lnk",
                             "Vorlo/Vorlo Settings Folder.lnk", "Vorlo/Vorlo Diagnostics.lnk",
                             "StartUp/Vorlo Link.lnk"}) {
        const std::string lnk = inst.menu() + "/" + link;
        ASSERT_TRUE(fs::exists(lnk)) << lnk;
        // Every program entry starts in the user's settings folder.
        EXPECT_TRUE(holds(lnk, profile_win + "\\Vorlo", true)) << lnk;
    }
    EXPECT_TRUE(holds(inst.menu() + "/StartUp/Vorlo Link.lnk", "\\traylinkw.exe", false));
    EXPECT_TRUE(
        holds(inst.menu() + "/Vorlo/Vorlo Diagnostics.lnk", "traylink.exe\" --report", true));
    EXPECT_EQ(reg_value("InstallLocation"), inst.win_dir);
    EXPECT_FALSE(reg_value("InstallLocation",
                           "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vorlo")
                     .has_value());
    const auto quiet_uninstall = reg_value("QuietUninstallString");
    // The path must be quoted in the registered command, or it would be split at the blank in
    // "Program Files".
    ASSERT_EQ(quiet_uninstall, "\"" + inst.win_dir + "\\Uninstall.exe\" /S");

    // A program that holds an installed program open (as an agent started
    // elevated, by another user or in another session does, which the
    // session mutex does not show) is found before any file is replaced:
    // setup again stops with status 2. Held: traylink.exe (the agent), then
    // cfgpush.exe with a marker in place of traylink.exe, which setup would
    // write first.
    auto setup_while_held = [&](const std::string& held) {
        auto holder = std::make_unique<ChildProcess>(
            std::vector<std::string>{env("VORLO_SOURCE_DIR") + "/cmake/wine-run", prefix_,
                                     win_bin_ + "/test_peer.exe", "hold",
                                     inst.win_dir + "\\" + held},
            quiet, dir_, true);
        // Setup may start only when the file is really held; before READY it could still find it
        // free.
        EXPECT_GE(holder->wait_for_line("READY", 30), 0) << holder->output();
        auto again = wine({win_bin_ + "/vorlo-setup.exe", "/S", "/D=C:\\" + inst.root + "\\Program",
                           "Files\\Vorlo"});
        EXPECT_EQ(again->wait_exit(60), 2) << held << again->output();
        // The holder keeps the file until its input ends, so closing the pipe lets it go and the
        // next attempt starts with a free file.
        holder->close_stdin();
        EXPECT_EQ(holder->wait_exit(30), 0) << holder->output();
    };
    // The changed README.md is a marker: had setup copied its files before it noticed the held
    // program, the text would be gone.
    std::ofstream(inst.dir() + "/README.md", std::ios::trunc) << "the user's edit";
    setup_while_held("traylink.exe");
    EXPECT_TRUE(holds(inst.dir() + "/README.md", "the user's edit", false));
    const std::string agent_exe = inst.dir() + "/traylink.exe";
    // The real agent is put aside and comes back after the second attempt, since the steps below
    // start it and compare the list of installed files.
    fs::rename(agent_exe, agent_exe + ".kept");
    std::ofstream(agent_exe, std::ios::binary) << "not replaced";
    setup_while_held("cfgpush.exe");
    EXPECT_TRUE(holds(agent_exe, "not replaced", false));
    fs::remove(agent_exe);
    fs::rename(agent_exe + ".kept", agent_exe);

    // The installed agent, in the folder its entries start it in, reaches the
    // device; the installed settings file is valid.
    start_sim({"vorlo0"});
    const std::string port = com(path("vorlo0"));
    write_file("sensors.json", kSensorTree);
    // Started in the settings folder, where the installed clientconfig.ini is. The sensor file
    // lies in the test folder, so here it needs its full path on drive Z:.
    agent_ = wine(
        {inst.win_dir + "\\traylink.exe"}, inst.settings(),
        {"VORLO_SERIAL_PORTS=" + port + "|" + kCp210x, "VORLO_READ_TIMEOUT_S=2",
         "TRAYLINK_SENSOR_REPLAY=Z:" + path("sensors.json"), "TRAYLINK_RELEASE_HOST=127.0.0.1:1"});
    ASSERT_TRUE(wait_frames(0, "status", 1, 30)) << sim_->output() << agent_->output();
    EXPECT_EQ(count(*agent_, "An error occurred"), 0) << agent_->output();
    EXPECT_EQ(frames(0, "status").at(0)["fields"]["cpuname"], "Corei7-8700");

    // While it runs, the uninstaller refuses (waited for with _?=) and
    // removes nothing.
    auto refused = wine(
        {inst.dir() + "/Uninstall.exe", "/S", "_?=C:\\" + inst.root + "\\Program", "Files\\Vorlo"});
    // With _?= the uninstaller does its work in its own process, so status 2 is its own answer;
    // otherwise a copy would do the work and the status would be lost.
    EXPECT_EQ(refused->wait_exit(60), 2) << refused->output();
    EXPECT_EQ(names_in(inst.dir()), installed);
    EXPECT_TRUE(reg_value("InstallLocation").has_value());

    EXPECT_EQ(stop(*agent_), 1) << agent_->output();
    agent_.reset();
    write_file("wificonfig.ini", kWifiConfig);
    // Stands for a file the user wrote; the check at the end wants it to be there after the
    // uninstallation.
    fs::copy_file(path("wificonfig.ini"), inst.settings() + "/wificonfig.ini");

    // The registered quiet uninstall runs a copy of itself and returns at
    // once; the copy removes the install.
    auto uninstall = wine({inst.win_dir + "\\Uninstall.exe", "/S"});
    ASSERT_EQ(uninstall->wait_exit(60), 0) << uninstall->output();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The finished command says nothing about the copy's progress, so the test waits for the
    // install folder to disappear, for at most 30 seconds.
    while (fs::exists(inst.dir()) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(fs::exists(inst.dir()));
    EXPECT_FALSE(fs::exists(inst.menu() + "/Vorlo"));
    EXPECT_FALSE(fs::exists(inst.menu() + "/StartUp/Vorlo Link.lnk"));
    EXPECT_FALSE(reg_value("InstallLocation").has_value());
    // The settings file that setup put there and the user's own file stay, while the two images
    // that setup installed beside them are gone.
    EXPECT_EQ(names_in(inst.settings()),
              (std::vector<std::string>{"clientconfig.ini", "wificonfig.ini"}));
}

std::string file_text(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The Start-menu and sign-in entries start GUI-subsystem programs: started
// as the desktop starts an entry (no console, no standard handles), the agent
// writes its lines to %LOCALAPPDATA%\Vorlo\traylink.log and reaches the
// display, and the upload shows its window and uploads; neither has a console.
TEST_F(WindowsPrograms, StartMenuEntriesStartGuiProgramsWithoutAConsole) {
    const std::string user = ::getpwuid(::getuid())->pw_name;
    const std::string users = prefix_ + "/drive_c/users/" + user;
    Installation inst(prefix_, users + "/AppData/Roaming");
    const std::string log = agent_log();
    // The log outlives a test, so old ones are removed; the lines found below then come from this
    // agent.
    fs::remove(log);
    fs::remove(log + ".1");
    const std::string quiet = "WINEDLLOVERRIDES=winemenubuilder.exe=d";
    auto setup = run_wine(
        {win_bin_ + "/vorlo-setup.exe", "/S", "/D=C:\\" + inst.root + "\\Program", "Files\\Vorlo"},
        {quiet});
    ASSERT_EQ(setup->wait_exit(60), 0) << setup->output();
    const std::string menu =
        "C:\\users\\" + user + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    // The uninstall entry: publisher, version, icon, size; the uninstaller
    // carries the version resource too.
    auto entry = run_wine(
        {"reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vorlo"});
    ASSERT_EQ(entry->wait_exit(30), 0) << entry->output();
    // reg separates name, type and value by four blanks. The icon path and the size are checked
    // only up to where the value begins, as they depend on the build.
    for (const std::string& value : std::vector<std::string>{
             "Publisher    REG_SZ    Vorlo", "DisplayVersion    REG_SZ    " + env("VORLO_VERSION"),
             "DisplayIcon    REG_SZ    ", "EstimatedSize    REG_DWORD    0x"}) {
        EXPECT_NE(entry->output().find(value), std::string::npos) << value << "\n"
                                                                  << entry->output();
    }
    auto uninstaller =
        run_wine({win_bin_ + "/exe-resources.exe", inst.win_dir + "\\Uninstall.exe"});
    ASSERT_EQ(uninstaller->wait_exit(30), 0) << uninstaller->output();
    EXPECT_GE(uninstaller->wait_for_line("ProductName: Vorlo", 0), 0) << uninstaller->output();
    EXPECT_GE(uninstaller->wait_for_line("ProductVersion: " + env("VORLO_VERSION"), 0), 0);
    EXPECT_GE(uninstaller->wait_for_line("icon group ", 0), 0);
    const std::string start = win_bin_ + "/desktop-start.exe";

    start_sim({"vorlo0"});
    std::string port = com(path("vorlo0"));
    write_file("sensors.json", kSensorTree);
    auto agent = run_wine(
        {start, menu + "\\StartUp\\Vorlo Link.lnk"},
        {quiet, "VORLO_SERIAL_PORTS=" + port + "|" + kCp210x, "VORLO_READ_TIMEOUT_S=2",
         "TRAYLINK_SENSOR_REPLAY=Z:" + path("sensors.json"), "TRAYLINK_RELEASE_HOST=127.0.0.1:1"});
    ASSERT_GE(agent->wait_for_line("started: ", 30), 0) << agent->output();
    EXPECT_GE(agent->wait_for_line("target: " + inst.win_dir + "\\traylinkw.exe", 0), 0)
        << agent->output();
    EXPECT_GE(agent->wait_for_line("subsystem: gui", 0), 0) << agent->output();
    ASSERT_TRUE(wait_frames(0, "status", 1, 30)) << sim_->output() << agent->output();
    // First waits for a console line of whatever content, then checks what it says without a
    // further wait. A wrong answer thus fails at once and shows the output.
    ASSERT_GE(agent->wait_for_line("console: ", 10), 0) << agent->output();
    EXPECT_GE(agent->wait_for_line("console: none", 0), 0) << agent->output();
    const std::string lines = file_text(log);
    EXPECT_NE(lines.find("Started serial at " + port), std::string::npos) << lines;
    EXPECT_NE(lines.find("Hardware Version"), std::string::npos) << lines;
    // A GUI program under wine gets no Ctrl+C from SIGINT; closing its window
    // (what taskkill asks of it) ends the tray loop.
    auto close = run_wine({"taskkill", "/im", "traylinkw.exe"});
    close->wait_exit(30);
    // Closing the window ends the agent with status 0, unlike Ctrl+C, after which the tests expect
    // 1.
    EXPECT_GE(agent->wait_for_line("exit: 0", 10), 0) << agent->output() << close->output();
    agent->wait_exit(10);
    fs::remove(links_.back());
    links_.pop_back();

    start_sim({"dev0"}, {"--config-lines", "count:2"});
    port = com(path("dev0"));
    // The menu entry starts the upload in the settings folder, so the file has to be there and not
    // in the test folder.
    std::ofstream(inst.settings() + "/wificonfig.ini", std::ios::binary) << kWifiConfig;
    // The last argument is the title of the window that desktop-start is to look for and report.
    auto upload =
        run_wine({start, menu + "\\Vorlo\\Vorlo Settings Upload.lnk", "Vorlo Config Uploader v2.0"},
                 {quiet, "VORLO_SERIAL_PORTS=" + port + "|" + kCp210x});
    ASSERT_GE(upload->wait_for_line("window: ", 40), 0) << upload->output();
    EXPECT_GE(upload->wait_for_line("target: " + inst.win_dir + "\\cfgpushw.exe", 0), 0)
        << upload->output();
    EXPECT_GE(upload->wait_for_line("subsystem: gui", 0), 0) << upload->output();
    EXPECT_GE(upload->wait_for_line("window: 600x400", 0), 0) << upload->output();
    ASSERT_GE(upload->wait_for_line("console: ", 10), 0) << upload->output();
    EXPECT_GE(upload->wait_for_line("console: none", 0), 0) << upload->output();
    ASSERT_TRUE(wait_frames(0, "settings", 1, 30)) << sim_->output() << upload->output();
    EXPECT_EQ(frames(0, "settings").at(0)["fields"]["password"], "s3cr#t");
    std::this_thread::sleep_for(std::chrono::seconds(4));  // the device's replies
    auto close_upload = run_wine({"taskkill", "/im", "cfgpushw.exe"});
    close_upload->wait_exit(30);
    EXPECT_GE(upload->wait_for_line("exit: 0", 10), 0)
        << upload->output() << close_upload->output();
    upload->wait_exit(10);
    fs::remove(inst.settings() + "/wificonfig.ini");
}

// wine's screen DPI (LogPixels), put back as it was.
class ScreenDpi {
  public:
    // Takes a function that starts wine programs because the fixture's run_wine is protected and
    // cannot be called from here. It reads the old value at once, before the test sets another.
    explicit ScreenDpi(std::function<std::unique_ptr<ChildProcess>(std::vector<std::string>)> wine)
        : wine_(std::move(wine)) {
        auto q = wine_({"reg", "query", kKey, "/v", "LogPixels"});
        if (q->wait_exit(30) == 0) {
            for (const auto& l : q->lines()) {
                const auto at = l.find("REG_DWORD");
                if (at != std::string::npos) {
                    // reg prints the number in hexadecimal but takes a decimal one in set(), so
                    // "0x60" is kept as "96".
                    previous_ = std::to_string(std::stoul(l.substr(l.find("0x", at)), nullptr, 16));
                }
            }
        }
    }
    ~ScreenDpi() {
        // An empty text means that there was no value before, so it is deleted rather than set to
        // some default.
        if (previous_.empty()) {
            wine_({"reg", "delete", kKey, "/v", "LogPixels", "/f"})->wait_exit(30);
        } else {
            set(previous_);
        }
    }
    ScreenDpi(const ScreenDpi&) = delete;
    ScreenDpi& operator=(const ScreenDpi&) = delete;
    void set(const std::string& dpi) {
        // /f overwrites without a question, which would otherwise wait for an answer.
        wine_({"reg", "add", kKey, "/v", "LogPixels", "/t", "REG_DWORD", "/d", dpi, "/f"})
            ->wait_exit(30);
    }

  private:
    static constexpr const char* kKey = "HKCU\\Control Panel\\Desktop";
    std::function<std::unique_ptr<ChildProcess>(std::vector<std::string>)> wine_;
    std::string previous_;
};

// The upload window is laid out from its DPI: at 96 dpi the client area is
// 600 x 400 and the button 50 pixels high, at 144 dpi all one and a half times.
TEST_F(WindowsPrograms, UploadWindowIsLaidOutForItsDpi) {
    // Lives for the whole test, so the old value returns after the last case, also when an ASSERT
    // leaves the loop early.
    ScreenDpi screen([&](std::vector<std::string> argv) { return run_wine(std::move(argv)); });
    struct Case {
        std::string dpi;
        std::string client;
        std::string button_height;
    };
    // 144 is one and a half times 96: 600 x 400 becomes 900 x 600 and the button's 50 becomes 75.
    for (const Case& c : {Case{"96", "600x400", "x50"}, Case{"144", "900x600", "x75"}}) {
        SCOPED_TRACE(c.dpi);
        // Set before the program starts, so the window is laid out with this value from the
        // beginning.
        screen.set(c.dpi);
        // No settings file: the window shows the refusal and stays.
        fs::remove(path("wificonfig.ini"));
        start_sim({"dev0"});
        auto shown = run_wine({win_bin_ + "/desktop-start.exe", win_bin_ + "/cfgpush.exe",
                               "Vorlo Config Uploader v2.0"},
                              {"VORLO_SERIAL_PORTS=" + com(path("dev0")) + "|" + kCp210x});
        ASSERT_GE(shown->wait_for_line("window: ", 40), 0) << shown->output();
        EXPECT_GE(shown->wait_for_line("window: " + c.client, 0), 0) << shown->output();
        const int button = shown->wait_for_line("button: ", 5);
        ASSERT_GE(button, 0) << shown->output();
        // wait_for_line gave the index of the button line, which is read here to compare its end.
        // The button's width is left open.
        EXPECT_TRUE(shown->lines().at(static_cast<std::size_t>(button)).ends_with(c.button_height))
            << shown->output();
        const pid_t pid = wine_process("cfgpush.exe");
        // The child of this test is desktop-start, so the signal has to go to the Linux process of
        // cfgpush.exe. The check must stop the test when none was found: kill with -1 would signal
        // every process that the user may signal.
        ASSERT_GT(pid, 0);
        ::kill(pid, SIGINT);
        EXPECT_GE(shown->wait_for_line("exit: ", 10), 0) << shown->output();
        shown->wait_exit(10);
        fs::remove(links_.back());
        links_.pop_back();
    }
}

}  // namespace
}  // namespace vorlo::testing
