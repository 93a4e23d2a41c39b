// traylink driving emulated devices: which frames arrive, in which order, what
// their fields carry, and how the exchange meets refusals and a silent device.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.hpp"

namespace vorlo::testing {
namespace {

using nlohmann::json;

// One CPU with two cores and one NVIDIA card, as the sensor library would report them.
constexpr const char* kExchangeSensorTree = R"({"hardware": [
  {"type": 2, "name": "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "sensors": [
    {"type": 4, "name": "CPU Package", "value": 55.0},
    {"type": 4, "name": "CPU Core #1", "value": 50.0},
    {"type": 4, "name": "CPU Core #2", "value": 52.0},
    {"type": 3, "name": "CPU Core #1", "value": 3600.0},
    {"type": 3, "name": "CPU Core #2", "value": 3400.0},
    {"type": 5, "name": "CPU Core #1", "value": 20.0},
    {"type": 5, "name": "CPU Core #2", "value": 30.0}]},
  {"type": 4, "name": "NVIDIA GeForce RTX 3060", "sensors": [
    {"type": 4, "name": "GPU Core", "value": 61.0},
    {"type": 5, "name": "GPU Core", "value": 37.0},
    {"type": 3, "name": "GPU Core", "value": 1777.0}]}]})";

// One frame as the emulator reported it. `seen` is the moment the test parsed the line, so it
// trails the arrival by up to one polling interval.
struct Frame {
    int port;
    std::string kind;
    json fields;
    std::chrono::steady_clock::time_point seen;
};

class Exchange : public ::testing::Test {
  protected:
    void TearDown() override {
        // The agent ends first, so it does not see its devices vanish, and the folder goes last
        // because both children use files in it.
        agent_.reset();
        sim_.reset();
        std::filesystem::remove_all(dir_);
    }

    void write_file(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name) << text;
    }

    // The emulator with `ports` devices, then traylink for `model` in the same folder.
    void start(int model, int ports, std::vector<std::string> sim_args, bool synchronous_gpu = true,
               std::vector<std::string> env = {}) {
        std::vector<std::string> argv{bin_path("vorlo-sim"), "--json", "--quiet"};
        std::string port_list;
        // The chip name goes with the model: CH340 for model 2, CP210x for the others.
        const char* chip =
            model == 2 ? "USB-SERIAL CH340" : "Silicon Labs CP210x USB to UART Bridge";
        for (int i = 0; i < ports; ++i) {
            const std::string link = dir_ + "/vorlo" + std::to_string(i);
            argv.insert(argv.end(), {"--link", link});
            // Two ports give "<dir>/vorlo0|<chip>;<dir>/vorlo1|<chip>".
            port_list += (i ? ";" : "") + link + "|" + chip;
        }
        argv.insert(argv.end(), sim_args.begin(), sim_args.end());
        sim_.reset();  // the previous emulator ends before the next one takes the names
        sim_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{}, "", true);
        // The links must exist before the agent searches for ports, and the files below must exist
        // before it reads them, so the agent is started last.
        ASSERT_GE(sim_->wait_for_line("READY", 5), 0) << sim_->output();

        write_file("clientconfig.ini", "[client]\nmodel = " + std::to_string(model) +
                                           "\ndisk1_offset = 0\ndisk2_offset = 1\n"
                                           "gpu1_offset = 0\ngpu2_offset = 1\nsynchronous_gpu = " +
                                           (synchronous_gpu ? "1" : "0") + "\nusb_port = AUTO\n");
        // With this text the first status frame carries display mode 5 and display temperature 2,
        // and a second device of model 2 starts with mode 1.
        write_file("display_mode.txt", "5-1-2-1");
        write_file("timezone.txt", "-5");
        write_file("sensors.json", kExchangeSensorTree);
        // In a POSIX TZ value the sign counts westward, so XYZ-5 is five hours east of UTC, unlike
        // the -5 in timezone.txt, which reaches the device unchanged as mytimezone. The release
        // host is the local machine, so no test depends on the network.
        env.insert(env.end(), {"QT_QPA_PLATFORM=offscreen", "VORLO_SERIAL_PORTS=" + port_list,
                               "TRAYLINK_SENSOR_REPLAY=" + dir_ + "/sensors.json", "TZ=XYZ-5",
                               "TRAYLINK_RELEASE_HOST=127.0.0.1:1",
                               // one agent per session: each test is a session of its own
                               "XDG_RUNTIME_DIR=" + dir_});
        agent_ = std::make_unique<ChildProcess>(std::vector<std::string>{bin_path("traylink")}, env,
                                                dir_);
    }

    // Frames the emulator has reported so far, time stamped when first seen.
    const std::vector<Frame>& frames() {
        // Each call parses only the lines added since the last one and appends to frames_. The
        // returned reference stays valid, but iterators into it may not survive another call.
        const auto lines = sim_->lines();
        for (; parsed_ < lines.size(); ++parsed_) {
            const std::string& l = lines[parsed_];
            // Plain lines such as READY are not JSON and are passed over.
            if (l.empty() || l[0] != '{') {
                continue;
            }
            // With exceptions off, a malformed line comes back as a discarded value instead of
            // throwing.
            json j = json::parse(l, nullptr, false);
            if (j.is_discarded() || j.value("kind", "") == "reply" ||
                j.value("kind", "") == "version") {
                continue;
            }
            // Defaults stand in for absent members; port -1 matches no device.
            frames_.push_back({j.value("port", -1), j.value("kind", ""), j.value("fields", json{}),
                               std::chrono::steady_clock::now()});
        }
        return frames_;
    }

    // Waits until at least `n` status frames (new or older) have reached `port`.
    bool wait_status(std::size_t n, double timeout_s, int port = 0) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<int>(timeout_s * 1000));
        while (std::chrono::steady_clock::now() < until) {
            std::size_t count = 0;
            for (const Frame& f : frames()) {
                // The count runs from the start of the test, not from this call: after
                // wait_status(2, ...), a wait for 4 needs two more frames. Polling through
                // frames() is also what gives each frame its time stamp, about every 10 ms.
                count += f.port == port && (f.kind == "status" || f.kind == "older");
            }
            if (count >= n) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The kinds of one device's frames in order of arrival; replies and version lines were already
    // left out by frames().
    std::vector<std::string> kinds(int port) {
        std::vector<std::string> out;
        for (const Frame& f : frames()) {
            if (f.port == port) {
                out.push_back(f.kind);
            }
        }
        return out;
    }

    // Returns copies, so a result stays usable while later calls add to frames_.
    std::vector<Frame> of(int port, const std::string& kind) {
        std::vector<Frame> out;
        for (const Frame& f : frames()) {
            if (f.port == port && f.kind == kind) {
                out.push_back(f);
            }
        }
        return out;
    }

    std::string dir_ = make_temp_dir();
    std::unique_ptr<ChildProcess> sim_;
    std::unique_ptr<ChildProcess> agent_;
    // Index of the next emulator line to parse. start() does not set it back, so a test calls
    // start() once.
    std::size_t parsed_ = 0;
    std::vector<Frame> frames_;
};

// "%H%M" of now and of a minute ago, `offset_h` hours east of UTC.
std::vector<std::string> clock_texts(int offset_h) {
    std::vector<std::string> out;
    const std::time_t now = std::time(nullptr);
    // The minute may turn between the agent's frame and this check, so the previous minute is
    // accepted too.
    for (std::time_t t : {now, now - 60}) {
        // The offset is added by hand and gmtime_r applies none, so the result does not depend on
        // the time zone of the test process.
        t += offset_h * 3600;
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[8];
        std::strftime(buf, sizeof buf, "%H%M", &tm);
        out.emplace_back(buf);
    }
    return out;
}

// One firmware version and what the agent must send to it; the version becomes the middle part of
// a line such as VORLO3-1.4-2.
struct ModelThreeCase {
    const char* version;
    bool synchronous_gpu;
    std::vector<std::string> cycle;  // kinds of one cycle's frames
    int utc_offset_h;                // the agent runs five hours east of UTC
};

class ModelThree : public Exchange, public ::testing::WithParamInterface<ModelThreeCase> {};

TEST_P(ModelThree, FramesInOrderCarryTheMachinesValues) {
    const ModelThreeCase& c = GetParam();
    start(3, 1, {"--version-line", std::string("VORLO3-") + c.version + "-2"}, c.synchronous_gpu);
    // The third status frame opens the third cycle, so two whole cycles have arrived by then.
    ASSERT_TRUE(wait_status(3, 10)) << agent_->output();

    // Two cycles and the opening frame of the third: seven kinds when a cycle is status, core,
    // gpu, and five when it is status, core.
    std::vector<std::string> expected;
    for (int cycle = 0; cycle < 2; ++cycle) {
        expected.insert(expected.end(), c.cycle.begin(), c.cycle.end());
    }
    expected.push_back("status");
    auto k = kinds(0);
    ASSERT_GE(k.size(), expected.size());
    k.resize(expected.size());  // the third cycle may have gone on
    EXPECT_EQ(k, expected);

    const json s = of(0, "status").at(1).fields;
    EXPECT_EQ(s["currentmode"], 1);
    EXPECT_EQ(s["currentdisplaymode"], 5);
    EXPECT_EQ(s["currentdisplaytemp"], 2);
    EXPECT_EQ(s["cardtype"], 1);
    EXPECT_EQ(s["gpuload"], 37);
    EXPECT_EQ(s["gputemp"], 61);
    EXPECT_EQ(s["gpumem_free"], 100);  // no GPU memory sensor
    // The maker's name, "GeForce" and the blanks are gone from "NVIDIA GeForce RTX 3060"; the CPU
    // name below loses its marks, the maker and the clock in the same way.
    EXPECT_EQ(s["gpuname"], "RTX3060");
    EXPECT_EQ(s["cputype"], 1);
    EXPECT_EQ(s["cpuname"], "Corei7-8700");
    EXPECT_EQ(s["cpucurrentfreq"], 3500);  // average of the two core clocks
    EXPECT_EQ(s["cpucurrentfreq2"], 3500);
    EXPECT_EQ(s["cputemp"], 55);  // the highest CPU temperature
    EXPECT_EQ(s["mytimezone"], -5);
    // The replayed tree lists two cores, but the count is checked only against limits, so it may
    // differ from one machine to another.
    EXPECT_GE(s["cpucore"].get<int>(), 1);
    EXPECT_GE(s["cputhread"].get<int>(), s["cpucore"].get<int>());
    const auto hhmm = s["datetime"].get<std::string>().substr(0, 4);
    const auto accepted = clock_texts(c.utc_offset_h);
    EXPECT_TRUE(hhmm == accepted[0] || hhmm == accepted[1]) << hhmm << " " << accepted[0];

    const json core = of(0, "core").at(1).fields["cores"];
    // One entry per core and at most eight: four cores give 4 entries, twelve give 8.
    ASSERT_EQ(core.size(), std::min(s["cpucore"].get<std::size_t>(), std::size_t{8}));
    // Load, clock and temperature of "CPU Core #1" in the replayed tree, matched by name across
    // the three sensor types.
    EXPECT_EQ(core[0], (json{{"load", 20}, {"freq", 3600}, {"temp", 50}}));
    // Only a three-frame cycle includes a gpu frame.
    if (c.cycle.size() == 3) {
        const json gpu = of(0, "gpu").at(1).fields;
        EXPECT_EQ(gpu["count"], 1);
        EXPECT_EQ(gpu["gpus"], json::parse(R"([{"name":"RTX3060","type":1,"load":37,)"
                                           R"("freq":1777,"temp":61}])"));
    }
}

// A gpu frame needs version 1.5 or later here and synchronous_gpu switched on. The 1.7 case
// expects the clock in UTC, the earlier ones local time.
INSTANTIATE_TEST_SUITE_P(
    Firmware, ModelThree,
    ::testing::Values(ModelThreeCase{"1.4", true, {"status", "core"}, 5},
                      ModelThreeCase{"1.5", true, {"status", "core", "gpu"}, 5},
                      ModelThreeCase{"1.5", false, {"status", "core"}, 5},
                      ModelThreeCase{"1.7", true, {"status", "core", "gpu"}, 0}),
    [](const ::testing::TestParamInfo<ModelThreeCase>& info) {
        std::string name = std::string("v") + info.param.version +
                           (info.param.synchronous_gpu ? "_gpu_on" : "_gpu_off");
        // Test names may hold only letters, digits and underscores, so the dot at index 2 is
        // replaced: "v1.4_gpu_on" becomes "v1_4_gpu_on". This relies on a one-digit major version.
        name[2] = '_';
        return name;
    });

TEST_F(Exchange, ModelTwoWithThreeDevices) {
    start(2, 3, {});
    // Waits on the last port, so the first two devices have had their turns as well.
    ASSERT_TRUE(wait_status(3, 10, 2)) << agent_->output();
    const auto dev2 = of(1, "status");
    const auto dev3 = of(2, "status");
    ASSERT_GE(dev2.size(), 2u);
    EXPECT_EQ(of(0, "status").at(0).fields["currentdisplaymode"], 5);
    EXPECT_EQ(dev2[0].fields["currentdisplaymode"], 1);  // the menu's second display
    EXPECT_EQ(dev2[1].fields["currentdisplaymode"], 7);  // set by device 3's step
    EXPECT_EQ(dev3[0].fields["currentdisplaymode"], 8);
    // Model 2 gets status frames alone, with no core or gpu frames between them.
    EXPECT_EQ(kinds(1), (std::vector<std::string>(kinds(1).size(), "status")));
}

TEST_F(Exchange, OlderFirmwareGetsOlderFramesTwoSecondsApartAndNothingIsRead) {
    // The device never answers: a read would run into the one-second timeout.
    start(3, 1, {"--version-line", "VORLO3-1.1-2", "--status-replies", "silent"}, true,
          {"VORLO_READ_TIMEOUT_S=1"});
    ASSERT_TRUE(wait_status(3, 10)) << agent_->output();
    const auto older = of(0, "older");
    // Polling stops within about 10 ms of the third frame and the next is two seconds away, so the
    // count is exact.
    ASSERT_EQ(older.size(), 3u);
    EXPECT_EQ(kinds(0), (std::vector<std::string>{"older", "older", "older"}));
    for (std::size_t i = 1; i < older.size(); ++i) {
        const double gap = std::chrono::duration<double>(older[i].seen - older[i - 1].seen).count();
        // Stamps can be off by a polling interval, so the lower limit lies slightly under the
        // two-second pause.
        EXPECT_GT(gap, 1.9);
        EXPECT_LT(gap, 3.0);  // the pause plus one cycle's own work
    }
    EXPECT_EQ(older[0].fields["currentdisplaymode"], 5);
    EXPECT_EQ(older[0].fields["gpumem_free"], 100);
    // -1 means the line did not appear. A read from this silent device would have timed out after
    // one second and printed it.
    EXPECT_EQ(agent_->wait_for_line("Process Exception in line", 0.1), -1) << agent_->output();
}

TEST_F(Exchange, RefusedThreeTimesResendsOnce) {
    // Commas separate the scripts for successive status frames and '+' joins the lines sent in
    // answer to one frame. The first frame thus gets three refusals and then ACK, and later ones
    // get ACK.
    start(3, 1, {"--status-replies", "N+N+N+ACK,ACK"});
    ASSERT_TRUE(wait_status(4, 10)) << agent_->output();
    const auto k = kinds(0);
    ASSERT_GE(k.size(), 5u);
    // The second status is the resend; the cycle then goes on with core and gpu as usual.
    EXPECT_EQ(std::vector<std::string>(k.begin(), k.begin() + 5),
              (std::vector<std::string>{"status", "status", "core", "gpu", "status"}));
    int resends = 0;
    for (const auto& line : agent_->lines()) {
        resends += line == "Resending common..";
    }
    EXPECT_EQ(resends, 1);
    EXPECT_EQ(agent_->wait_for_line("Process Exception in line", 0.1), -1) << agent_->output();
}

TEST_F(Exchange, SilentDeviceFailsBackToDiscoveryAndRecovers) {
    start(3, 1, {"--status-replies", "ACK,silent,ACK"}, true, {"VORLO_READ_TIMEOUT_S=1"});
    ASSERT_TRUE(wait_status(2, 10)) << agent_->output();
    // The error text is the line just before this one, so an index of 0 would leave nothing to
    // look at.
    const int where = agent_->wait_for_line("Process Exception in line ", 5);
    ASSERT_GE(where, 1) << agent_->output();
    const int error = where - 1;
    const std::string error_line = agent_->lines().at(error);
    EXPECT_TRUE(error_line.starts_with("Error") && error_line.find("1 s") != std::string::npos)
        << error_line;
    // The search begins at the error, because the same text was already printed when the port was
    // first opened.
    const int started = agent_->wait_for_line("Started serial at ", 5, error);
    EXPECT_GT(started, error) << agent_->output();
    // Two status frames came before the failure, so a total of four proves that the exchange
    // resumed.
    EXPECT_TRUE(wait_status(4, 10)) << agent_->output();
}

TEST_F(Exchange, ChatteringDeviceFailsWithinTheBoundAndRecovers) {
    // After the first status frame the device keeps sending lines that do not
    // acknowledge, one every 20 ms: the wait ends after the read timeout.
    start(3, 1, {"--status-replies", "ACK,chatter:BUSY,ACK"}, true, {"VORLO_READ_TIMEOUT_S=1"});
    // A limit that restarted with each received line would not run out here, as 20 ms is far below
    // one second; the error shows that the limit covers the whole wait.
    const int where = agent_->wait_for_line("Process Exception in line ", 10);
    ASSERT_GE(where, 1) << agent_->output();
    const std::string error_line = agent_->lines().at(static_cast<std::size_t>(where) - 1);
    // "Error" is printed directly in front of the message, with no blank between, so the match has
    // to be written this way.
    EXPECT_TRUE(error_line.starts_with("Errorno acknowledgement from ") &&
                error_line.ends_with(" within 1 s"))
        << error_line;
    EXPECT_GT(agent_->wait_for_line("Started serial at ", 5, where), where) << agent_->output();
    EXPECT_TRUE(wait_status(4, 10)) << agent_->output();
}

}  // namespace
}  // namespace vorlo::testing
