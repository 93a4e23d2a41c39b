#pragma once
// The sensor tree read through the sensor helper: a separate program
// (tools/sensor-helper) that loads the sensor library, opens it, and answers
// each request with the whole tree in the replay format. The agent keeps the
// helper running for its whole life; every sweep asks for one tree and waits
// a bounded time for it. A helper that ends or stops answering fails that
// sweep and is started again at most once per restart interval.
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/measure/replay_tree.hpp"
#include "agent/measure/sensor_loader.hpp"
#include "platform/child_process.hpp"
#include "platform/clock.hpp"
#include "platform/sensors.hpp"

namespace vorlo::agent {

// The assemblies the agent has the helper load, in this order.
inline constexpr std::array<std::string_view, 2> sensor_assemblies = {"NvAPIWrapper",
                                                                      "HW_Quillv12"};

struct HelperOptions {
    // The helper program and any arguments before the loading ones (a test
    // puts "mono" first).
    std::vector<std::string> command;
    double load_wait_s = 30;  // for its answer to loading the assemblies
    double open_wait_s = 60;  // for Open (the library finds the hardware)
    double sweep_wait_s = 2;  // for one tree: the longest a sweep waits
    double restart_interval_s = 60;
    std::size_t max_line_bytes = std::size_t{4} << 20;
    platform::Clock* clock = nullptr;  // for the restart interval; null: the system clock
};

// The helper's arguments that load the assemblies by plain name (empty
// folder) or from `folder`.
std::vector<std::string> helper_load_arguments(const std::string& folder);

// A tree served by a running helper that has loaded the assemblies.
class HelperComputer : public platform::Computer {
  public:
    // `load_args` are kept for restarts.
    HelperComputer(HelperOptions options, std::vector<std::string> load_args,
                   std::unique_ptr<platform::ChildProcess> child);
    ~HelperComputer() override;
    // Sends the enable flags and waits for the library's Open. Throws
    // SensorError with the library's failure.
    void Open() override;
    // One sweep's tree. Throws SensorError when no tree comes within the
    // sweep's bound or the helper is not running.
    std::span<platform::Hardware* const> Hardware() override;
    // The library reads CPU temperatures only as administrator, with its driver.
    std::string missing_cpu_temperature_advice() const override;

  private:
    enum class State { loading, opening, ready, stopped };
    [[noreturn]] void stop(const std::string& why);
    void restart();
    std::string flags() const;
    std::string next_line(double wait_s, const char* waiting_for);

    HelperOptions options_;
    std::vector<std::string> load_args_;
    std::unique_ptr<platform::ChildProcess> child_;
    State state_ = State::opening;
    bool tree_requested_ = false;
    double started_at_ = 0;
    std::unique_ptr<ReplayComputer> current_;
    std::unique_ptr<ReplayComputer> previous_;  // its nodes may still be in use
};

// Starts the helper with `load_args` and waits for its answer to loading.
// Throws SensorError with the helper's failure ("Type: message").
std::unique_ptr<HelperComputer> start_sensor_helper(const HelperOptions& options,
                                                    const std::vector<std::string>& load_args);

// The loader's two attempts through the helper: the assemblies by plain
// name, then from the resource directory.
class HelperSource : public SensorSource {
  public:
    explicit HelperSource(HelperOptions options) : options_(std::move(options)) {}
    std::unique_ptr<platform::Computer> load_plain() override;
    std::unique_ptr<platform::Computer> load_from(const std::string& resource_dir) override;

  private:
    HelperOptions options_;
};

}  // namespace vorlo::agent
