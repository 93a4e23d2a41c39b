// The sensor helper under mono, driven by a fake sensor library of our own,
// and the agent's helper tree over it: real processes, real pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/measure/helper_tree.hpp"
#include "agent/measure/sensor_loader.hpp"
#include "agent/measure/sweep.hpp"
#include "common/console.hpp"
#include "tests/support/env_var.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorlo::testing {
namespace {

namespace fs = std::filesystem;
using agent::HelperOptions;
using agent::ReplayNode;
using agent::ReplayTree;

// Where the build put mono, the helper and the fake library.
std::string env(std::string_view name) {
    // The values are macros fixed when the tests are compiled, so nothing is read from the process
    // environment. Each `if` matches one name exactly.
    if (name == "VORLO_MONO") {
        return VORLO_MONO;
    }
    if (name == "VORLO_SENSOR_HELPER_EXE") {
        return VORLO_SENSOR_HELPER_EXE;
    }
    if (name == "VORLO_REAL_SHAPE_SENSOR_LIBRARY") {
        return VORLO_REAL_SHAPE_SENSOR_LIBRARY;
    }
    // Also the answer for any name not matched above, so a misspelt name gives the fake library's
    // path and not an error.
    return VORLO_FAKE_SENSOR_LIBRARY;
}

// Options handed to a helper point at `clock_`, so a computer must not outlive the fixture. The
// tests keep theirs as locals of the test body, which are gone before the members are destroyed.
class HelperTest : public ::testing::Test {
  protected:
    void SetUp() override { library_ = env("VORLO_FAKE_SENSOR_LIBRARY"); }

    // Options for a helper that runs under mono; restarts timed by `clock_`.
    HelperOptions options(double sweep_wait_s = 10) {
        HelperOptions o;
        // The helper's path is the last element. Tests that run another copy of the helper replace
        // `command.back()` and leave mono in front of it.
        o.command = {env("VORLO_MONO"), env("VORLO_SENSOR_HELPER_EXE")};
        o.sweep_wait_s = sweep_wait_s;
        // A plain pointer into the fixture: a later `clock_.advance()` is seen by helpers that
        // were started earlier.
        o.clock = &clock_;
        return o;
    }

    // The fake library's tree for the helpers started from now on.
    void scenario(const std::string& text) {
        // The same file is rewritten on each call. An empty text still creates the file, which is
        // how a case asks for a tree without hardware.
        const std::string path = dir_.file("scenario.txt");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a helper can be started to read it.
        std::ofstream(path) << text;
        // `emplace` destroys the earlier guard before it builds the next, so at most one is alive
        // for this variable however often a test calls `scenario()`.
        scenario_env_.emplace("FAKE_SENSOR_SCENARIO", path);
    }

    // A helper with the fake library loaded from its folder, opened with the
    // agent's flags.
    std::unique_ptr<agent::HelperComputer> opened(const HelperOptions& o) {
        // Call `scenario()` before this, since the child process is started here.
        // `helper_load_arguments` turns the folder into what the helper is told to load.
        auto computer = agent::start_sensor_helper(o, agent::helper_load_arguments(library_));
        // The flags are set before `Open()`, the order in which the agent's side is meant to see
        // them.
        computer->IsCpuEnabled = computer->IsMemoryEnabled = computer->IsNetworkEnabled =
            computer->IsGpuEnabled = computer->IsStorageEnabled = true;
        computer->Open();
        return computer;
    }

    FakeClock clock_;
    TempDir dir_;
    std::string library_;
    // Empty until the first `scenario()` call. It is the last member, so it is destroyed first,
    // while the folder holding the scenario file still exists.
    std::optional<ScopedEnv> scenario_env_;
};

// One sweep's tree read back as plain data; a node whose Update fails is marked.
ReplayNode capture(platform::Hardware& h) {
    // Update comes before any reading, since the values belong to the sweep it performs.
    // Sub-hardware gets its own Update through the recursion, so a failure is marked on the node
    // it happened in and not on its parent.
    ReplayNode node;
    try {
        h.Update();
    } catch (const std::exception&) {
        // The failure is only recorded. Name, sensors and sub-hardware are still read below, which
        // lets a test check that a failed node keeps them.
        node.update_fails = true;
    }
    node.type = h.HardwareType();
    node.name = std::string(h.Name());
    for (const platform::Sensor* s : h.Sensors()) {
        // Name and value are stored in the node, so the captured tree can be compared after later
        // sweeps have changed the sensors. A sensor without a reading appears as `null` in the
        // JSON form.
        node.sensors.push_back({s->SensorType(), std::string(s->Name()), s->Value()});
    }
    for (platform::Hardware* sub : h.SubHardware()) {
        node.sub.push_back(capture(*sub));
    }
    return node;
}

// One call is one sweep: `Hardware()` is asked once, then each node is updated. An exception from
// `Hardware()`, such as that of a dead helper, is outside the catch in `capture` and leaves this
// function.
std::string sweep_text(platform::Computer& computer) {
    ReplayTree tree;
    for (platform::Hardware* h : computer.Hardware()) {
        tree.push_back(capture(*h));
    }
    return agent::replay_text(tree);
}

// The expected JSON is parsed and written out again by the same `replay_text` the sweeps go
// through, so line breaks and spacing in the literals do not count. Only the first tree of the
// parsed replay is used.
std::string expected_text(const std::string& json) {
    return agent::replay_text(agent::parse_replay(json).at(0));
}

TEST_F(HelperTest, TreesComeThroughAsTheLibraryReportsThem) {
    struct Case {
        const char* what;
        const char* scenario;
        const char* tree;
    };
    // In a scenario, `node` and `sub` take a type and a name, and `sensor` takes a type, a value
    // and a name, belonging to the node or sub above it. So `sensor 4 41.5 CPU Core` under `sub 1`
    // becomes type 4, value 41.5, name "CPU Core" in that sub's list. Names run to the end of the
    // line and may hold spaces and quotes.
    const Case cases[] = {
        {"categories by name; a type the tables lack gets an empty entry (9)",
         "node 2 Intel Core i7-12700K\nnode 4 NVIDIA GeForce RTX 4070\nnode 7 Samsung SSD 980\n"
         "node 8 Ethernet\nnode 9 Some Cooler\nnode 12 Unnamed\n",
         R"j({"hardware":[{"type":2,"name":"Intel Core i7-12700K"},
             {"type":4,"name":"NVIDIA GeForce RTX 4070"},{"type":7,"name":"Samsung SSD 980"},
             {"type":8,"name":"Ethernet"},{"type":9,"name":"Some Cooler"},
             {"type":9,"name":"Unnamed"}]})j"},
        {"sub-hardware with its own sensors",
         "node 0 ASUS PRIME\nsub 1 Nuvoton NCT6798D\nsensor 4 41.5 CPU Core\nsensor 2 1200 Fan #1\n"
         "node 3 Generic Memory\nsensor 5 37.25 Memory\n",
         R"j({"hardware":[{"type":0,"name":"ASUS PRIME","sub":[{"type":1,"name":"Nuvoton NCT6798D",
             "sensors":[{"type":4,"name":"CPU Core","value":41.5},{"type":2,"name":"Fan #1","value":1200}]}]},
             {"type":3,"name":"Generic Memory","sensors":[{"type":5,"name":"Memory","value":37.25}]}]})j"},
        {"sensors without a reading, a sensor type without a name (16), names with quotes",
         "node 2 AMD Ryzen 7 \"X\"\nsensor 3 null Core #1\nsensor 4 0.1 Core (Tctl/Tdie)\n"
         "sensor 18 5 Odd\n",
         R"j({"hardware":[{"type":2,"name":"AMD Ryzen 7 \"X\"","sensors":[
             {"type":3,"name":"Core #1","value":null},{"type":4,"name":"Core (Tctl/Tdie)","value":0.1},
             {"type":16,"name":"Odd","value":5}]}]})j"},
        {"a node whose update fails keeps its place and its sensors",
         "node 2 CPU\nsensor 5 10 CPU Total\nnode 7 Disk\nupdate-fails\nsensor 10 2500000000 Read "
         "Rate\n"
         "node 8 Wi-Fi\n",
         R"j({"hardware":[{"type":2,"name":"CPU","sensors":[{"type":5,"name":"CPU Total","value":10}]},
             {"type":7,"name":"Disk","update_fails":true,
              "sensors":[{"type":10,"name":"Read Rate","value":2500000000}]},
             {"type":8,"name":"Wi-Fi"}]})j"},
        {"no hardware at all", "", R"j({"hardware":[]})j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scenario(c.scenario);
        // A new helper process for each case, started after its scenario was written, so no tree
        // carries over from the case before.
        auto computer = opened(options());
        const std::string want = expected_text(c.tree);
        EXPECT_EQ(sweep_text(*computer), want);
        // Repeating the sweep on the same helper shows that nodes and sensors are neither doubled
        // nor lost between sweeps.
        EXPECT_EQ(sweep_text(*computer), want) << "second sweep";
    }
}

// Sensor types here are 3 for a clock, 4 for a temperature and 5 for a load. Both devices report a
// temperature, so the result shows which one `fetch_temp` returns: 50 from the CPU, not 61 from
// the GPU.
TEST_F(HelperTest, SweepOverTheHelperFillsTheSnapshot) {
    scenario(
        "node 2 Intel Core i5-12400\nsensor 4 50 CPU Package\nsensor 3 4000 Core #1\n"
        "node 4 NVIDIA GeForce RTX 3060\nsensor 4 61 GPU Core\nsensor 5 33 GPU Core\n");
    auto computer = opened(options());
    agent::SensorSnapshot snap;
    // A name is already in place, so the check below proves that the sweep replaces it when it
    // finds a card.
    snap.gpuname = "IntelHD/UHD";
    // The slot tables are made before the first `fetch_temp`, which fills the snapshot they belong
    // to.
    agent::make_slot_tables(snap, 4);
    EXPECT_EQ(agent::fetch_temp(*computer, snap), 50);
    EXPECT_EQ(snap.cpuname, "Intel Core i5-12400");
    EXPECT_EQ(snap.cardtype, 1);
    // The stored name is shortened: "NVIDIA GeForce RTX 3060" loses its maker and series words and
    // the space before the number.
    EXPECT_EQ(snap.gpuname, "RTX3060");
    EXPECT_EQ(snap.backup_gpuload, 33);
    EXPECT_EQ(snap.backup_cpuclock, 4000);
}

// The fake clock makes the minute pass without waiting. It stands still during the first two
// sweeps, so the death is at 0, the next try at 59 is too early, and the one at 61 gets a new
// helper.
TEST_F(HelperTest, HelperThatDiesFailsTheSweepAndIsStartedAgainAfterAMinute) {
    scenario("node 2 CPU\nsensor 4 40 CPU Package\nexit-on-sweep 2\n");
    auto computer = opened(options());
    const std::string tree = sweep_text(*computer);
    EXPECT_THROW(computer->Hardware(), platform::SensorError);  // dies in its second Update
    clock_.advance(59);
    EXPECT_THROW(computer->Hardware(), platform::SensorError);  // not yet started again
    clock_.advance(2);
    EXPECT_EQ(sweep_text(*computer), tree);  // a new helper, loaded and opened the same way
    // The new process counts its sweeps from one again under the same scenario, so its first sweep
    // worked and its second ends it too.
    EXPECT_THROW(computer->Hardware(), platform::SensorError);
}

TEST_F(HelperTest, HelperThatStopsAnsweringFailsTheSweepWithinTheBound) {
    scenario("node 2 CPU\nsensor 4 40 CPU Package\nhang-on-sweep 2\n");
    // The wait for an answer runs in real time, unlike the restart delay, so the bound is cut from
    // 10 seconds to half a second.
    auto computer = opened(options(0.5));
    // Uses up sweep 1, which is answered, so that the timed call below is the one that hangs.
    sweep_text(*computer);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(computer->Hardware(), platform::SensorError);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower limit shows that the call really waited for the helper and did not fail for
    // another reason at once. The upper one leaves room for a slow machine above the 0.5 second
    // bound.
    EXPECT_GE(waited, 0.4);
    EXPECT_LT(waited, 2.0);
    // Ended, not waited for again: the next sweep fails at once.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_THROW(computer->Hardware(), platform::SensorError);
    // The limit is below the 0.5 second wait, so a second wait would fail here. `clock_` has not
    // moved, so no new helper is due either.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count(), 0.2);
}

// What one run of the loader left behind: the computer, null when no attempt succeeded, the
// console lines in order, and how often it waited at the closing prompt.
struct Loaded {
    std::unique_ptr<platform::Computer> computer;
    std::vector<std::string> lines;
    int waits = 0;
};

Loaded load(agent::SensorSource& source, const std::string& resource_dir) {
    Loaded out;
    // The capture is a local, so it covers just the loader call; a sweep the test makes on the
    // result adds nothing to `lines`.
    ConsoleCapture capture([&](std::string_view line) { out.lines.emplace_back(line); });
    // The last argument takes the place of waiting for Enter. It only counts, so a failed load
    // returns to the test instead of blocking on input.
    out.computer =
        agent::initialize_openhardwaremonitor(source, resource_dir, [&] { ++out.waits; });
    return out;
}

TEST_F(HelperTest, LoaderAttemptsByPlainNameThenFromTheResourceDirectory) {
    scenario("node 2 CPU\n");
    // Beside the helper's copy the assemblies load by plain name.
    const fs::path beside = dir_.path() / "beside";
    fs::create_directories(beside);
    // The program is copied into the folder because attempt 1 looks beside the running helper, not
    // in the current directory or in the resource directory.
    fs::copy_file(env("VORLO_SENSOR_HELPER_EXE"), beside / "sensor-helper.exe");
    // Both files are needed for a load: the wrapper and the library itself.
    for (const char* dll : {"NvAPIWrapper.dll", "HW_Quillv12.dll"}) {
        fs::copy_file(fs::path(library_) / dll, beside / dll);
    }
    // The folder exists but holds nothing, so a load that is pointed at it fails for want of the
    // files and not because the path is bad.
    const fs::path empty = dir_.path() / "empty";
    fs::create_directories(empty);
    HelperOptions alone = options();  // the build's helper: nothing beside it
    HelperOptions with_library = options();
    // Only the helper's path changes; mono stays as the program that runs it.
    with_library.command.back() = (beside / "sensor-helper.exe").string();

    {
        SCOPED_TRACE("attempt 1 loads");
        agent::HelperSource source(with_library);
        // With an empty resource directory attempt 2 could not succeed, so a computer here can
        // only come from the files beside the helper.
        const Loaded out = load(source, empty.string());
        ASSERT_NE(out.computer, nullptr);
        EXPECT_EQ(out.lines, (std::vector<std::string>{"Try Mode 1", "Mode 1 -> Success"}));
        EXPECT_EQ(sweep_text(*out.computer),
                  expected_text(R"j({"hardware":[{"type":2,"name":"CPU"}]})j"));
    }
    {
        SCOPED_TRACE("attempt 1 fails, attempt 2 loads from the resource directory");
        agent::HelperSource source(alone);
        const Loaded out = load(source, library_);
        ASSERT_NE(out.computer, nullptr);
        // An assertion that stops the test, since the lines are indexed below.
        ASSERT_EQ(out.lines.size(), 4u);
        EXPECT_EQ(out.lines[0], "Try Mode 1");
        // `rfind` with position 0 can only match at the start, so this checks a prefix. The rest
        // of the line names a file and a folder.
        EXPECT_EQ(out.lines[1].rfind("An exception occurred: System.IO.FileNotFoundException: ", 0),
                  0u)
            << out.lines[1];
        EXPECT_EQ(out.lines[2], "Try Mode 2");
        EXPECT_EQ(out.lines[3], "Mode 2 -> Success");
        // A failed first attempt goes straight on to the second; the prompt is kept for when both
        // have failed.
        EXPECT_EQ(out.waits, 0);
    }
    {
        SCOPED_TRACE("both fail: the prompt");
        agent::HelperSource source(alone);
        const Loaded out = load(source, empty.string());
        EXPECT_EQ(out.computer, nullptr);
        // Two lines for each attempt, its announcement and its exception, and then the closing
        // prompt: 2 + 2 + 1.
        ASSERT_EQ(out.lines.size(), 5u);
        EXPECT_EQ(out.lines[3].rfind("An exception occurred: System.IO.FileNotFoundException: ", 0),
                  0u)
            << out.lines[3];
        EXPECT_EQ(out.lines[4], "Mode 2 Fail .. Quitting.. Press enter to close");
        EXPECT_EQ(out.waits, 1);
    }
    {
        SCOPED_TRACE("no helper program at all");
        HelperOptions missing = options();
        // The whole command is replaced, mono included, by a path that does not exist, so the
        // process itself cannot run. The loader must still end at the prompt with a null computer
        // and not let the failure escape.
        missing.command = {(empty / "sensor-helper").string()};
        agent::HelperSource source(missing);
        const Loaded out = load(source, empty.string());
        EXPECT_EQ(out.computer, nullptr);
        EXPECT_EQ(out.waits, 1);
    }
}

// Opening belongs to an attempt: the files are found in the resource directory, yet a failing Open
// makes attempt 2 fail like a missing file would.
TEST_F(HelperTest, LibraryThatCannotOpenEndsTheAgentWithItsReason) {
    scenario("open-fails\n");
    agent::HelperSource source(options());
    const Loaded out = load(source, library_);
    EXPECT_EQ(out.computer, nullptr);
    // Needed before `size() - 2`, which is unsigned and would wrap round with fewer than two
    // lines. Counting from the end picks attempt 2's exception, whatever attempt 1 printed.
    ASSERT_GE(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[out.lines.size() - 2],
              "An exception occurred: System.IO.IOException: the driver could not be loaded");
    EXPECT_EQ(out.lines.back(), "Mode 2 Fail .. Quitting.. Press enter to close");
}

// The library as users get it, from the test library with its public shape:
// one folder with NvAPIWrapper.dll, the library under one of its names, and
// the assembly it needs (unless left out).
class RealShapeTest : public HelperTest {
  protected:
    // `build`: "current" or "older" (the enum orders of two releases) or
    // "net8"; `file_name` without ".dll", empty for no library at all.
    fs::path library_folder(const std::string& build, const std::string& file_name,
                            bool toolkit = true) {
        const fs::path shape = env("VORLO_REAL_SHAPE_SENSOR_LIBRARY");
        // Each call makes a new folder, lib0, lib1 and so on. `copy_file` throws when its target
        // exists, so reusing a folder would break tests that ask for several.
        const fs::path folder = dir_.path() / ("lib" + std::to_string(folders_++));
        fs::create_directories(folder);
        // The wrapper comes from the fake library's folder; the library itself and its dependency
        // come from the real-shape one.
        fs::copy_file(fs::path(library_) / "NvAPIWrapper.dll", folder / "NvAPIWrapper.dll");
        if (!file_name.empty()) {
            // The name is part of the path copied from, so each build folder must hold the library
            // under the name asked for.
            fs::copy_file(shape / build / (file_name + ".dll"), folder / (file_name + ".dll"));
        }
        if (toolkit) {
            fs::copy_file(shape / "SensorToolkit.dll", folder / "SensorToolkit.dll");
        }
        return folder;
    }

    // Counts the folders made so far in this test and gives the next one its number.
    int folders_ = 0;
};

// Type names that both releases have, at different numbers in each.
constexpr const char* kBothReleases =
    "node Motherboard ASUS PRIME\nsub SuperIO Nuvoton NCT6798D\nsensor Voltage 1.25 Vcore\n"
    "sensor Fan 1200 Fan #1\nsensor Control 40 Fan Control #1\n"
    "node Cpu Intel Core i7-12700K\nsensor Clock 4700 Core #1\nsensor Temperature 55 CPU Package\n"
    "sensor Load 12 CPU Total\nsensor Power 65 CPU Package\n"
    "node Memory Generic Memory\nsensor Data 12 Memory Used\n"
    "node GpuNvidia NVIDIA GeForce RTX 4070\nsensor Temperature 61 GPU Core\n"
    "sensor SmallData 2048 GPU Shared Memory\nsensor Factor 1 GPU Factor\n"
    "node GpuAmd AMD Radeon RX 6700 XT\nsensor Flow 3 Pump\nsensor Frequency 50 Frequency\n"
    "node Storage Samsung SSD 980\nsensor Level 97 Remaining Life\n"
    "sensor Throughput 1000 Read Rate\nnode Network Ethernet\nnode Cooler Some Cooler\n";

// The numbers are the agent's own, reached through the type names: Power becomes 9 and Factor 8
// for both builds. Frequency and Throughput have no entry of their own and share 16, as Cooler
// gets 9 among the hardware types.
constexpr const char* kBothReleasesTree = R"j({"hardware":[
    {"type":0,"name":"ASUS PRIME","sub":[{"type":1,"name":"Nuvoton NCT6798D","sensors":[
        {"type":0,"name":"Vcore","value":1.25},{"type":2,"name":"Fan #1","value":1200},
        {"type":6,"name":"Fan Control #1","value":40}]}]},
    {"type":2,"name":"Intel Core i7-12700K","sensors":[{"type":3,"name":"Core #1","value":4700},
        {"type":4,"name":"CPU Package","value":55},{"type":5,"name":"CPU Total","value":12},
        {"type":9,"name":"CPU Package","value":65}]},
    {"type":3,"name":"Generic Memory","sensors":[{"type":10,"name":"Memory Used","value":12}]},
    {"type":4,"name":"NVIDIA GeForce RTX 4070","sensors":[{"type":4,"name":"GPU Core","value":61},
        {"type":11,"name":"GPU Shared Memory","value":2048},{"type":8,"name":"GPU Factor","value":1}]},
    {"type":5,"name":"AMD Radeon RX 6700 XT","sensors":[{"type":1,"name":"Pump","value":3},
        {"type":16,"name":"Frequency","value":50}]},
    {"type":7,"name":"Samsung SSD 980","sensors":[{"type":7,"name":"Remaining Life","value":97},
        {"type":16,"name":"Read Rate","value":1000}]},
    {"type":8,"name":"Ethernet"},{"type":9,"name":"Some Cooler"}]})j";

// Two builds under two file names make four runs, all held to one expected tree. If the helper
// passed the library's enum numbers through, at least one build would differ from it.
TEST_F(RealShapeTest, CategoriesAreTheSameWhateverTheReleasesEnumOrder) {
    scenario(kBothReleases);
    for (const char* build : {"current", "older"}) {
        for (const char* name : {"LibreHardwareMonitorLib", "HW_Quillv12"}) {
            SCOPED_TRACE(std::string(build) + " release as " + name + ".dll");
            // Started by hand because `opened()` loads from `library_`, while each run here needs
            // a folder of its own.
            auto computer = agent::start_sensor_helper(
                options(), agent::helper_load_arguments(library_folder(build, name).string()));
            computer->IsCpuEnabled = true;  // the test library takes any flags
            computer->Open();
            // Readings appear with the first Update and change with each.
            EXPECT_EQ(sweep_text(*computer), expected_text(kBothReleasesTree));
            agent::SensorSnapshot snap;
            agent::make_slot_tables(snap, 4);
            EXPECT_EQ(agent::fetch_temp(*computer, snap), 56);  // the second Update: 55 + 1
            EXPECT_EQ(snap.cpuname, "Intel Core i7-12700K");
            // The scenario has two cards. The AMD one comes after the NVIDIA one, and it is the
            // one whose card type and name remain in the snapshot.
            EXPECT_EQ(snap.cardtype, 2);
            EXPECT_EQ(snap.gpuname, "AMD RX6700XT");
            // The temperature still comes from the NVIDIA node, 61 + 1 on the second Update, as
            // the AMD node has no temperature sensor.
            EXPECT_EQ(snap.gpu_data[0].temp, 62);
            EXPECT_EQ(snap.hddcount, 1);
            // The CPU clock after two Updates: 4700 + 1.
            EXPECT_EQ(snap.backup_cpuclock, 4701);
        }
    }
}

TEST_F(RealShapeTest, TypesOnlyTheCurrentReleaseHasGetTheirEntryOrAnEmptyOne) {
    // Humidity is the current enum's 21st member: by number it would lie
    // beyond the sensor-type table.
    scenario(
        "node GpuIntel Intel UHD Graphics 770\nsensor Current 1.5 GPU Current\n"
        "sensor Humidity 40 Humidity\nnode Battery Laptop Battery\nnode PowerMonitor Monitor\n");
    // Only the current build is used, since the scenario names types that the older one does not
    // have.
    auto computer = agent::start_sensor_helper(
        options(), agent::helper_load_arguments(
                       library_folder("current", "LibreHardwareMonitorLib").string()));
    computer->Open();
    // Current and Humidity both end at 16, Battery and PowerMonitor both at 9. Their names and
    // values come through unchanged, so only the category is lost.
    EXPECT_EQ(sweep_text(*computer), expected_text(R"j({"hardware":[
        {"type":6,"name":"Intel UHD Graphics 770","sensors":[{"type":16,"name":"GPU Current","value":1.5},
            {"type":16,"name":"Humidity","value":40}]},
        {"type":9,"name":"Laptop Battery"},{"type":9,"name":"Monitor"}]})j"));
}

TEST_F(RealShapeTest, LoaderFindsThePublicFileNameBesideTheHelperAndInTheResourceDirectory) {
    scenario("node Cpu CPU\nsensor Temperature 40 CPU Package\n");
    const std::string tree = expected_text(R"j({"hardware":[{"type":2,"name":"CPU","sensors":[
            {"type":4,"name":"CPU Package","value":40}]}]})j");
    {
        SCOPED_TRACE("attempt 1: beside the helper and its .config");
        // The helper is copied into the library's folder, not the other way round, so the library
        // is found beside it under its public file name.
        const fs::path beside = library_folder("current", "LibreHardwareMonitorLib");
        const fs::path helper = env("VORLO_SENSOR_HELPER_EXE");
        fs::copy_file(helper, beside / "sensor-helper.exe");
        // .NET looks for a program's settings in a file named after the program with ".config"
        // added, so the copy must follow the copied helper's name.
        fs::copy_file(fs::path(helper.string() + ".config"), beside / "sensor-helper.exe.config");
        HelperOptions o = options();
        o.command.back() = (beside / "sensor-helper.exe").string();
        agent::HelperSource source(o);
        // The resource directory given is the parent of the library folder. No DLL lies directly
        // in it, so attempt 2 could not be what loads.
        const Loaded out = load(source, dir_.path().string());
        ASSERT_NE(out.computer, nullptr);
        EXPECT_EQ(out.lines, (std::vector<std::string>{"Try Mode 1", "Mode 1 -> Success"}));
        EXPECT_EQ(sweep_text(*out.computer), tree);
    }
    {
        SCOPED_TRACE("attempt 2: from the resource directory");
        const fs::path folder = library_folder("older", "LibreHardwareMonitorLib");
        agent::HelperSource source(options());
        const Loaded out = load(source, folder.string());
        ASSERT_NE(out.computer, nullptr);
        ASSERT_EQ(out.lines.size(), 4u);
        // The whole message is compared here. It shows that attempt 1 searches the folder the
        // helper program is in, and that the wrapper is the first file it reports missing.
        EXPECT_EQ(out.lines[1],
                  "An exception occurred: System.IO.FileNotFoundException: NvAPIWrapper.dll is "
                  "missing from " +
                      fs::path(env("VORLO_SENSOR_HELPER_EXE")).parent_path().string());
        EXPECT_EQ(out.lines[3], "Mode 2 -> Success");
        EXPECT_EQ(sweep_text(*out.computer), tree);
    }
}

TEST_F(RealShapeTest, FailedLoadSaysWhichFileAndWhatToDo) {
    struct Case {
        const char* what;
        const char* build;
        const char* file_name;
        bool toolkit;
        const char* scenario;
        // "{}" marks where the folder's path goes, as the folder is only created inside the loop.
        std::string reason;  // after the folder's path where it has one
    };
    // In the two blocked cases the dependency is present in the folder and the scenario makes the
    // library report it as blocked. They differ in how the file is named in that report, and both
    // must lead to the same full path in the message.
    const Case cases[] = {
        {"no library under either name", "current", "", true, "",
         "System.IO.FileNotFoundException: HW_Quillv12.dll (or LibreHardwareMonitorLib.dll) is "
         "missing from {}"},
        {"a build for .NET 8", "net8", "LibreHardwareMonitorLib", true, "",
         "System.NotSupportedException: LibreHardwareMonitorLib.dll is a build for .NET 8 "
         "(it needs System.Runtime 8.0.0.0), which the sensor helper cannot run: use the "
         "library's .NET Framework build (the net472 one) instead"},
        {"its dependency missing", "current", "LibreHardwareMonitorLib", false, "",
         "System.IO.FileNotFoundException: LibreHardwareMonitorLib.dll needs SensorToolkit.dll, "
         "which is missing: put it in {} with every other DLL of the library's release"},
        {"its dependency blocked", "current", "HW_Quillv12", true, "open-blocked\n",
         "System.IO.FileLoadException: {}/SensorToolkit.dll is blocked by Windows (it came "
         "from the Internet): keep sensor-helper.exe.config beside sensor-helper.exe, or open "
         "the file's Properties and tick Unblock"},
        {"its dependency blocked, named by its path", "older", "LibreHardwareMonitorLib", true,
         "open-blocked path\n",
         "System.IO.FileLoadException: {}/SensorToolkit.dll is blocked by Windows (it came "
         "from the Internet): keep sensor-helper.exe.config beside sensor-helper.exe, or open "
         "the file's Properties and tick Unblock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scenario(c.scenario);
        const fs::path folder = library_folder(c.build, c.file_name, c.toolkit);
        std::string reason = c.reason;
        // Only the first "{}" is replaced, 2 being its length. The .NET 8 reason has none and is
        // compared as written.
        if (const auto at = reason.find("{}"); at != std::string::npos) {
            reason.replace(at, 2, folder.string());
        }
        agent::HelperSource source(options());
        // Attempt 1 always fails here, with nothing beside the build's helper, so the reason under
        // test is the one attempt 2 prints just before the prompt.
        const Loaded out = load(source, folder.string());
        EXPECT_EQ(out.computer, nullptr);
        ASSERT_GE(out.lines.size(), 2u);
        EXPECT_EQ(out.lines[out.lines.size() - 2], "An exception occurred: " + reason);
        EXPECT_EQ(out.lines.back(), "Mode 2 Fail .. Quitting.. Press enter to close");
    }
}

// The CPU has a temperature sensor, but it reads 0, and that counts as missing just as no sensor
// would.
TEST_F(HelperTest, MissingCpuTemperatureIsExplainedOnce) {
    scenario("node 2 Intel Core i5-12400\nsensor 3 4000 Core #1\nsensor 4 0 CPU Package\n");
    auto computer = opened(options());
    agent::SensorSnapshot snap;
    agent::make_slot_tables(snap, 4);
    std::vector<std::string> lines;
    ConsoleCapture capture([&](std::string_view line) { lines.emplace_back(line); });
    // Kept across the loop and handed to each call, which sets it once the note is printed. Three
    // sweeps without a temperature therefore give one line, not three.
    bool told = false;
    for (int i = 0; i < 3; ++i) {
        agent::note_missing_cpu_temperature(agent::fetch_temp(*computer, snap), snap, *computer,
                                            told);
    }
    ASSERT_EQ(lines.size(), 1u);
    // Only the key words are checked, so the rest of the sentence can be reworded without breaking
    // the test.
    EXPECT_NE(lines[0].find("administrator"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("README.md"), std::string::npos) << lines[0];

    // With a reading there is nothing to say.
    scenario("node 2 Intel Core i5-12400\nsensor 4 45 CPU Package\n");
    auto with_reading = opened(options());
    // A fresh flag, so silence here must come from the 45 degree reading and not from having been
    // told before.
    bool told_again = false;
    agent::note_missing_cpu_temperature(agent::fetch_temp(*with_reading, snap), snap, *with_reading,
                                        told_again);
    // Still the one line from the loop above: the capture is active to the end of the test, so a
    // second note would have been added.
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace vorlo::testing
