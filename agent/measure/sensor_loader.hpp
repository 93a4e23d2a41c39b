#pragma once
// Loading the sensor tree once per process, with its two attempts and the
// console lines the user sees.
#include <functional>
#include <memory>
#include <string>

#include "platform/sensors.hpp"

namespace vorlo::agent {

// Exit status of the agent when no sensor tree could be loaded.
inline constexpr int kSensorLoadFailedStatus = 3;

// Where a sensor tree comes from. Both methods return a Computer that is not
// yet opened, or throw with a description for the console.
class SensorSource {
  public:
    virtual ~SensorSource() = default;
    // Attempt 1: by plain name (the system's own search path).
    virtual std::unique_ptr<platform::Computer> load_plain() = 0;
    // Attempt 2: from the resource directory.
    virtual std::unique_ptr<platform::Computer> load_from(const std::string& resource_dir) = 0;
};

// platform::wait_for_enter with the prompt below.
void wait_for_enter_to_close();

// Prints "Try Mode 1", tries source.load_plain(), then on failure "Try Mode 2"
// and source.load_from(resource_dir); sets the enable flags and opens the
// Computer. When both attempts fail (or opening fails) it shows the prompt
// "Mode 2 Fail .. Quitting.. Press enter to close", calls `wait_enter`, and
// returns null: the caller must then end the whole agent with
// kSensorLoadFailedStatus.
std::unique_ptr<platform::Computer> initialize_openhardwaremonitor(
    SensorSource& source, const std::string& resource_dir,
    const std::function<void()>& wait_enter = wait_for_enter_to_close);

// The source the agent reads: the replay file named by TRAYLINK_SENSOR_REPLAY
// when set, else the system's tree (through the sensor helper where the system
// has one). `description` says which, for people.
struct ChosenSensorSource {
    std::unique_ptr<SensorSource> source;
    std::string description;
};
ChosenSensorSource agent_sensor_source(const std::string& resource_dir);

// The agent's own loader: the replay file named by TRAYLINK_SENSOR_REPLAY when
// set, else the system's tree (through the sensor helper where the system has
// one, see helper_tree.hpp); wrapped so that TRAYLINK_SENSOR_DUMP, when set,
// receives the tree of the first sweep. Null: end the agent as above.
std::unique_ptr<platform::Computer> initialize_openhardwaremonitor(const std::string& resource_dir);

}  // namespace vorlo::agent
