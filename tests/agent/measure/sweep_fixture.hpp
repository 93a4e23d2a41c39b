/*
 * Gives the sweep tests short builders for sensor trees and a single way to run them. A test
 * composes nodes and disks, prepares a snapshot with its slot tables, and sweeps; the outcome
 * holds the returned value, whether an exception escaped, and the console lines. The snapshot is
 * passed by reference, so a test can sweep repeatedly into the same one and see what carries over.
 */
#pragma once
// Sensor trees built in tests, and one sweep over them with its console lines.
#include <optional>
#include <string>
#include <vector>

#include "agent/measure/replay_tree.hpp"
#include "agent/measure/sweep.hpp"
#include "common/console.hpp"

namespace vorlo::testing::sweep {

using agent::ReplayNode;
using agent::ReplaySensor;
using agent::ReplayTree;

// Category numbers.
inline constexpr int kCpu = 2;
inline constexpr int kNvidia = 4;
inline constexpr int kAti = 5;
inline constexpr int kIgpu = 6;
inline constexpr int kSsd = 7;
// Sensor type numbers.
inline constexpr int kClock = 3;
inline constexpr int kTemp = 4;
inline constexpr int kLoad = 5;
inline constexpr int kSmallData = 11;
inline constexpr int kThroughput = 12;

inline ReplaySensor sensor(int type, std::string name, std::optional<double> value) {
    return ReplaySensor{type, std::move(name), value};
}

inline ReplayNode node(int type, std::string name, std::vector<ReplaySensor> sensors,
                       std::vector<ReplayNode> sub = {}) {
    // The last field is `update_fails`; a test that wants a failing node sets it on the result.
    return ReplayNode{type, std::move(name), std::move(sensors), std::move(sub), false};
}

inline ReplayNode disk(std::string name, std::optional<double> read, std::optional<double> used,
                       std::optional<double> write = 0.0) {
    return node(kSsd, std::move(name),
                {sensor(kLoad, "Used Space", used), sensor(kThroughput, "Read Rate", read),
                 sensor(kThroughput, "Write Rate", write)});
}

// A snapshot as the worker leaves it before the first sweep.
inline agent::SensorSnapshot started(int cpucore = 4) {
    agent::SensorSnapshot s;
    s.gpuname = "IntelHD/UHD";
    agent::make_slot_tables(s, cpucore);
    return s;
}

struct Outcome {
    // Stays at -1 when the sweep throws, because the assignment is never reached.
    double result = -1;
    bool failed = false;
    std::vector<std::string> lines;
};

// Sweeps `computer` once into `snap`; a failure that escapes is noted.
inline Outcome sweep_into(platform::Computer& computer, agent::SensorSnapshot& snap, int disk1 = 0,
                          int disk2 = 1) {
    Outcome out;
    // Each line is copied into a string of its own, so the outcome does not depend on the buffer
    // behind the view.
    ConsoleCapture capture([&](std::string_view line) { out.lines.emplace_back(line); });
    try {
        out.result = agent::fetch_temp(computer, snap, disk1, disk2);
    } catch (const std::exception&) {
        out.failed = true;
    }
    return out;
}

inline Outcome sweep_tree(const ReplayTree& tree, agent::SensorSnapshot& snap, int disk1 = 0,
                          int disk2 = 1) {
    // A series of one tree in a new computer, opened before sweeping: only the snapshot survives
    // from one call to the next.
    agent::ReplayComputer computer({tree});
    computer.Open();
    return sweep_into(computer, snap, disk1, disk2);
}

}  // namespace vorlo::testing::sweep
