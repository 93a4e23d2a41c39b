#include "agent/measure/sensor_loader.hpp"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "agent/measure/helper_tree.hpp"
#include "agent/measure/replay_tree.hpp"
#include "common/console.hpp"
#include "platform/child_process.hpp"

namespace vorlo::agent {

namespace {

// `name` in `folder`, joined the way the resource directory joins names: an
// empty folder leaves the name relative to the working directory, and an
// absolute name stays as it is.
std::string in_folder(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    return (std::filesystem::path(folder) / std::filesystem::path(name)).string();
}

// The system's own sensors. Attempt 1 takes the NVIDIA library by plain name,
// falling back to a copy in the resource directory; attempt 2 takes it from
// the resource directory only. Either fails only when the system's counters
// (procfs) cannot be read; no NVIDIA library just means no NVIDIA node.
class SystemSource : public SensorSource {
  public:
    explicit SystemSource(std::string resource_dir) : resource_dir_(std::move(resource_dir)) {}
    std::unique_ptr<platform::Computer> load_plain() override {
        auto nvidia = platform::load_nvidia_library();
        if (!nvidia) {
            nvidia = platform::load_nvidia_library(resource_dir_.empty() ? "." : resource_dir_);
        }
        return system_tree(std::move(nvidia));
    }
    std::unique_ptr<platform::Computer> load_from(const std::string& resource_dir) override {
        return system_tree(
            platform::load_nvidia_library(resource_dir.empty() ? "." : resource_dir));
    }

  private:
    static std::unique_ptr<platform::Computer> system_tree(
        std::unique_ptr<platform::GpuLibrary> nvidia) {
        platform::SystemTreeOptions options;
        options.nvidia = std::move(nvidia);
        return platform::make_system_computer(std::move(options));
    }
    std::string resource_dir_;
};

// A replay file: the path as given, then the same name in the resource directory.
class ReplaySource : public SensorSource {
  public:
    explicit ReplaySource(std::string path) : path_(std::move(path)) {}
    std::unique_ptr<platform::Computer> load_plain() override {
        return std::make_unique<ReplayComputer>(read_replay_file(path_));
    }
    std::unique_ptr<platform::Computer> load_from(const std::string& resource_dir) override {
        return std::make_unique<ReplayComputer>(read_replay_file(in_folder(resource_dir, path_)));
    }

  private:
    std::string path_;
};

// Any source, with the first sweep's tree written to a file.
class DumpSource : public SensorSource {
  public:
    DumpSource(std::unique_ptr<SensorSource> inner, std::string path)
        : inner_(std::move(inner)), path_(std::move(path)) {}
    std::unique_ptr<platform::Computer> load_plain() override {
        return std::make_unique<DumpingComputer>(inner_->load_plain(), path_);
    }
    std::unique_ptr<platform::Computer> load_from(const std::string& resource_dir) override {
        return std::make_unique<DumpingComputer>(inner_->load_from(resource_dir), path_);
    }

  private:
    std::unique_ptr<SensorSource> inner_;
    std::string path_;
};

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

constexpr const char* kEnterPrompt = "Mode 2 Fail .. Quitting.. Press enter to close";

std::unique_ptr<platform::Computer> give_up(const std::function<void()>& wait_enter) {
    console_line(kEnterPrompt);
    if (wait_enter) {
        wait_enter();
    }
    return nullptr;
}

}  // namespace

void wait_for_enter_to_close() {
    platform::wait_for_enter(kEnterPrompt);
}

std::unique_ptr<platform::Computer> initialize_openhardwaremonitor(
    SensorSource& source, const std::string& resource_dir,
    const std::function<void()>& wait_enter) {
    std::unique_ptr<platform::Computer> computer;
    console_line("Try Mode 1");
    try {
        computer = source.load_plain();
        console_line("Mode 1 -> Success");
    } catch (...) {
        console_line("An exception occurred: " + describe(std::current_exception()));
        console_line("Try Mode 2");
        try {
            computer = source.load_from(resource_dir);
            console_line("Mode 2 -> Success");
        } catch (...) {
            // The second fault can differ from the first (a damaged copy in
            // the resource directory); say which before giving up.
            console_line("An exception occurred: " + describe(std::current_exception()));
            return give_up(wait_enter);
        }
    }
    try {
        computer->IsMotherboardEnabled = false;
        computer->IsCpuEnabled = true;
        computer->IsMemoryEnabled = true;
        computer->IsNetworkEnabled = true;
        computer->IsGpuEnabled = true;
        computer->IsStorageEnabled = true;
        computer->Open();
    } catch (...) {
        // The worker cannot run without a tree: end as when loading failed.
        console_line("An exception occurred: " + describe(std::current_exception()));
        return give_up(wait_enter);
    }
    return computer;
}

ChosenSensorSource agent_sensor_source(const std::string& resource_dir) {
    ChosenSensorSource chosen;
    const char* replay = std::getenv("TRAYLINK_SENSOR_REPLAY");
    if (replay != nullptr && *replay != '\0') {
        chosen.source = std::make_unique<ReplaySource>(replay);
        chosen.description = std::string("the replay file ") + replay +
                             " (TRAYLINK_SENSOR_REPLAY), as given, then in the resource directory";
    } else if (auto helper = platform::sensor_helper_command(); !helper.empty()) {
        // Systems whose sensor library the agent cannot host read it through the helper.
        chosen.description = "the sensor library through the helper " + helper.front();
        HelperOptions options;
        options.command = std::move(helper);
        chosen.source = std::make_unique<HelperSource>(std::move(options));
    } else {
        chosen.source = std::make_unique<SystemSource>(resource_dir);
        chosen.description = "the system's own sensors (procfs and sysfs)";
    }
    return chosen;
}

std::unique_ptr<platform::Computer> initialize_openhardwaremonitor(
    const std::string& resource_dir) {
    std::unique_ptr<SensorSource> source = agent_sensor_source(resource_dir).source;
    const char* dump = std::getenv("TRAYLINK_SENSOR_DUMP");
    if (dump != nullptr && *dump != '\0') {
        source = std::make_unique<DumpSource>(std::move(source), dump);
    }
    return initialize_openhardwaremonitor(*source, resource_dir, wait_for_enter_to_close);
}

}  // namespace vorlo::agent
