// The agent's helper tree on Windows (under wine in the cross build): process,
// pipes, bounded waits and restarts against a stand-in helper built with
// mingw, since wine here cannot run the .NET helper itself.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "agent/measure/helper_tree.hpp"
#include "tests/support/fake_clock.hpp"

namespace vorlo::testing {
namespace {

using agent::HelperOptions;

HelperOptions standin(const char* mode, FakeClock& clock, double sweep_wait_s = 10) {
    HelperOptions o;
    o.command = {VORLO_SENSOR_HELPER_STANDIN, mode};
    o.sweep_wait_s = sweep_wait_s;
    o.clock = &clock;
    return o;
}

std::unique_ptr<agent::HelperComputer> opened(const HelperOptions& o) {
    auto computer = agent::start_sensor_helper(o, agent::helper_load_arguments(""));
    computer->IsCpuEnabled = true;
    computer->Open();
    return computer;
}

// The one node of the stand-in's tree, read as the sweep reads it.
std::string first_node(platform::Computer& computer) {
    const auto nodes = computer.Hardware();
    // Another count comes back as text, so a failed comparison shows the number and nodes[0] is
    // not touched when the tree is empty.
    if (nodes.size() != 1) {
        return "nodes: " + std::to_string(nodes.size());
    }
    nodes[0]->Update();
    const auto sensors = nodes[0]->Sensors();
    return std::string(nodes[0]->Name()) + " " + std::to_string(nodes[0]->HardwareType()) + " " +
           std::string(sensors[0]->Name()) + "=" + std::to_string(*sensors[0]->Value());
}

const char* const kNode = "Stand-in CPU 2 CPU Package=45.500000";

TEST(HelperWindows, EachSweepReadsOneTree) {
    FakeClock clock;
    auto computer = opened(standin("ok", clock));
    // Nodes piling up between sweeps would show as "nodes: 2" on the second pass.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(first_node(*computer), kNode);
    }
}

TEST(HelperWindows, LoadFailureCarriesTheHelpersReason) {
    FakeClock clock;
    try {
        agent::start_sensor_helper(standin("fail-load", clock), agent::helper_load_arguments(""));
        FAIL() << "no failure";
    } catch (const platform::SensorError& e) {
        EXPECT_STREQ(e.what(),
                     "System.IO.FileNotFoundException: Could not load file or assembly "
                     "'NvAPIWrapper'");
    }
    // A command that cannot be started at all must end in the same exception type as a helper that
    // reports an error.
    HelperOptions missing = standin("ok", clock);
    missing.command = {"Z:\\nonexistent\\sensor-helper.exe"};
    EXPECT_THROW(agent::start_sensor_helper(missing, agent::helper_load_arguments("")),
                 platform::SensorError);
}

TEST(HelperWindows, HelperThatDiesIsStartedAgainAfterAMinute) {
    FakeClock clock;
    auto computer = opened(standin("die-on-sweep=2", clock));
    EXPECT_EQ(first_node(*computer), kNode);
    EXPECT_THROW(computer->Hardware(), platform::SensorError);
    // 30 s is too early for a restart; 30 + 31 = 61 s is past the minute.
    clock.advance(30);
    EXPECT_THROW(computer->Hardware(), platform::SensorError);
    clock.advance(31);
    EXPECT_EQ(first_node(*computer), kNode);
}

TEST(HelperWindows, HelperThatHangsFailsTheSweepWithinTheBound) {
    FakeClock clock;
    auto computer = opened(standin("hang-on-sweep=2", clock, 0.5));
    EXPECT_EQ(first_node(*computer), kNode);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(computer->Hardware(), platform::SensorError);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 0.4);
    EXPECT_LT(waited, 2.0);
    clock.advance(61);
    EXPECT_EQ(first_node(*computer), kNode);  // the hung one was ended, a new one answers
}

}  // namespace
}  // namespace vorlo::testing
