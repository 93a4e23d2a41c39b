/*
 * Builds a complete sensor tree for a test and turns its nodes and sensors into short strings that
 * can be compared as lists. Making a Tree sets up the options, switches on the three kinds of
 * hardware and opens the computer. Values are then refreshed by update() and read through node()
 * and sensors(). A test can move the clock or edit the usage table between updates, since the tree
 * keeps using the same objects.
 */
#pragma once
// The Linux sensor tree opened on a fixture folder under tests/data/sensors,
// with a fake clock, a faked NVIDIA library and file-system use from a table.
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sensors.hpp"
#include "tests/support/fake_clock.hpp"

namespace vorlo::testing::sensors_fixture {

namespace fs = std::filesystem;

// The path is tidied as text only, without looking at the disk, so a name that does not exist also
// gives a usable path for the failure tests.
inline std::string fixture(const std::string& name) {
    return (fs::path(__FILE__).parent_path() / "../../data/sensors" / name)
        .lexically_normal()
        .string();
}

// One card with fixed readings, whatever index is asked for. Memory is given in bytes, total
// before used, and the sensors show it in units of 1048576 bytes.
class FakeNvidia : public platform::GpuLibrary {
  public:
    unsigned count() override { return 1; }
    std::string name(unsigned) override { return "NVIDIA GeForce RTX 3070"; }
    std::optional<double> temperature(unsigned) override { return 63; }
    std::optional<double> core_load(unsigned) override { return 45; }
    std::optional<double> memory_load(unsigned) override { return 20; }
    std::optional<double> core_clock(unsigned) override { return 1905; }
    std::optional<double> memory_clock(unsigned) override { return 7000; }
    std::optional<Memory> memory(unsigned) override {
        return Memory{8192.0 * 1048576, 2048.0 * 1048576};
    }
};

// Mount point -> (total, used).
using Usage = std::map<std::string, std::pair<double, double>>;

// The options hold a pointer to the clock member, so a Tree must stay where it was made. The
// computer is declared last and is therefore destroyed first, while the clock still exists.
struct Tree {
    Tree(const std::string& root, Usage usage, bool nvidia = false)
        : usage_table(std::make_shared<Usage>(std::move(usage))) {
        platform::SystemTreeOptions options;
        options.root = root;
        options.clock = &clock;
        if (nvidia) {
            options.nvidia = std::make_unique<FakeNvidia>();
        }
        // The callback shares ownership of the table and the counter, so it stays valid inside the
        // computer and sees changes a test makes later.
        options.fs_usage =
            [table = usage_table, asks = usage_asks](
                const std::string& point) -> std::optional<platform::FileSystemUsage> {
            // Questions about unknown mount points are counted too, before the lookup can fail.
            ++*asks;
            const auto it = table->find(point);
            if (it == table->end()) {
                return std::nullopt;
            }
            return platform::FileSystemUsage{it->second.first, it->second.second};
        };
        computer = platform::make_system_computer(std::move(options));
        // The kinds are switched on before Open(), because a kind that is off gets no node.
        computer->IsCpuEnabled = computer->IsGpuEnabled = computer->IsStorageEnabled = true;
        computer->Open();
    }
    void update() {
        for (auto* node : computer->Hardware()) {
            node->Update();
        }
    }
    // Gives the first node with exactly this name. A missing one throws, so the test fails with
    // the name instead of using a bad reference.
    platform::Hardware& node(std::string_view name) {
        for (auto* n : computer->Hardware()) {
            if (n->Name() == name) {
                return *n;
            }
        }
        throw std::runtime_error("no node " + std::string(name));
    }
    // "type:name" of every node, in order.
    std::vector<std::string> nodes() {
        std::vector<std::string> out;
        for (auto* n : computer->Hardware()) {
            out.push_back(std::to_string(n->HardwareType()) + ":" + std::string(n->Name()));
        }
        return out;
    }
    FakeClock clock;
    // The file-system use the tree sees (may be changed between updates), and
    // how often it has been asked.
    std::shared_ptr<Usage> usage_table;
    std::shared_ptr<int> usage_asks = std::make_shared<int>(0);
    std::unique_ptr<platform::Computer> computer;
};

// "type:name=value" of every sensor of a node ("-" for no reading).
inline std::vector<std::string> sensors(platform::Hardware& node) {
    std::vector<std::string> out;
    for (const auto* s : node.Sensors()) {
        const auto v = s->Value();
        // The dash stays when the sensor has no value, which keeps a missing reading distinct from
        // 0.
        char value[32] = "-";
        if (v) {
            // %g keeps six significant digits and drops trailing zeros, so 20.5 stays "20.5" and
            // 251 / 1001 as a percentage becomes "25.0749". Expected strings must be written in
            // this form.
            std::snprintf(value, sizeof value, "%g", *v);
        }
        out.push_back(std::to_string(s->SensorType()) + ":" + std::string(s->Name()) + "=" + value);
    }
    return out;
}

// The tests look only at the used share, so the unit of these numbers does not matter.
inline const Usage kIntelUsage = {
    {"/", {100, 40}}, {"/boot/efi", {1, 0.5}}, {"/mnt/data disk", {200, 150}}};
inline const Usage kAmdUsage = {{"/", {1000, 250}}, {"/boot", {1, 1}}};
inline const Usage kLaptopUsage = {
    {"/", {400, 100}}, {"/boot/efi", {100, 0}}, {"/home", {1000, 376}}};

}  // namespace vorlo::testing::sensors_fixture
