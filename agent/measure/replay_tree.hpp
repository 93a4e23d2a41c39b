#pragma once
// Sensor trees kept as plain data: the replay file that stands in for the
// system's sensors (TRAYLINK_SENSOR_REPLAY), and the dump that writes the tree
// of the first sweep in the same format (TRAYLINK_SENSOR_DUMP).
//
// File format (JSON, UTF-8): one tree {"hardware": [NODE, ...]} or a series
// {"sweeps": [{"hardware": [...]}, ...]}.
//   NODE:   {"type": INT, "name": TEXT, "sensors": [SENSOR...], "sub": [NODE...],
//            "update_fails": BOOL}   (sensors, sub, update_fails optional)
//   SENSOR: {"type": INT, "name": TEXT, "value": NUMBER or null}  (value optional)
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "agent/measure/sweep.hpp"
#include "platform/sensors.hpp"

namespace vorlo::agent {

struct ReplaySensor {
    int type = 0;
    std::string name;
    std::optional<double> value;
};

struct ReplayNode {
    int type = 0;
    std::string name;
    std::vector<ReplaySensor> sensors;
    std::vector<ReplayNode> sub;
    bool update_fails = false;
};

// The top-level nodes of one sweep, in the library's order.
using ReplayTree = std::vector<ReplayNode>;

// Every fault of reading or parsing a replay file.
class ReplayError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bounds on a replay file, which travels with bug reports and so is outside
// data. Hardware trees are two or three levels deep; a file is a few KiB per
// sweep.
inline constexpr std::size_t max_replay_levels = 16;      // nodes inside nodes
inline constexpr std::size_t max_replay_json_depth = 64;  // arrays and objects
inline constexpr std::size_t max_replay_file_size = std::size_t{16} << 20;

// Parses a replay file's text into its series (a single tree is a series of
// one). Throws ReplayError naming the fault and where it is.
std::vector<ReplayTree> parse_replay(std::string_view text);

// Reads and parses a replay file. The ReplayError names the file and the fault.
std::vector<ReplayTree> read_replay_file(const std::string& path);

// The single-tree form of `tree`, as the dump writes it.
std::string replay_text(const ReplayTree& tree);

// A sensor tree that serves a replay series. Each enumeration of the
// top-level nodes (Hardware()) starts a sweep; the n-th sweep, counting from
// 0, sees entry min(n, last). Update only fails where the file says so.
class ReplayComputer : public platform::Computer {
  public:
    explicit ReplayComputer(std::vector<ReplayTree> series);
    ~ReplayComputer() override;
    void Open() override;
    std::span<platform::Hardware* const> Hardware() override;

  private:
    class Node;
    std::vector<std::vector<std::unique_ptr<Node>>> series_;
    std::vector<std::vector<platform::Hardware*>> tops_;
    std::size_t sweeps_ = 0;
    bool open_ = false;
};

// Wraps a tree and, after the first sweep over it has ended, writes that
// sweep's tree to `path` in the replay format (also when the sweep failed:
// nodes whose Update failed are marked). Later sweeps pass straight through.
class DumpingComputer : public platform::Computer, public SweepObserver {
  public:
    DumpingComputer(std::unique_ptr<platform::Computer> inner, std::string path);
    ~DumpingComputer() override;
    void Open() override;
    std::span<platform::Hardware* const> Hardware() override;
    std::string missing_cpu_temperature_advice() const override {
        return inner_->missing_cpu_temperature_advice();
    }
    void sweep_finished() noexcept override;

  private:
    class Node;
    std::unique_ptr<platform::Computer> inner_;
    std::string path_;
    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<platform::Hardware*> tops_;
    bool recording_ = false;
    bool done_ = false;
};

}  // namespace vorlo::agent
