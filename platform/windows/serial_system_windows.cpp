// The Windows serial facility: the device manager's ports (or the
// VORLO_SERIAL_PORTS list that replaces them) and ports with the
// VORLO_READ_TIMEOUT_S bound.
#include <windows.h>

#include <cstdlib>

#include "platform/windows/serial_windows.hpp"
#include "platform/windows/win_text.hpp"

namespace vorlo::platform {

namespace windows_os {

namespace {

class WindowsSerialSystem final : public SerialSystem {
  public:
    WindowsSerialSystem(std::unique_ptr<PortRegistry> registry,
                        std::optional<std::vector<PortInfo>> list, double read_timeout_s,
                        PortProbe probe)
        : registry_(std::move(registry)),
          list_(std::move(list)),
          read_timeout_s_(read_timeout_s),
          probe_(std::move(probe)) {}

    std::vector<PortInfo> enumerate() override {
        if (list_) {
            // Like a real enumeration, only ports that are there right now.
            return present_ports(*list_, probe_);
        }
        return merge_port_rows(registry_->device_ports(), registry_->serialcomm_names());
    }

    std::unique_ptr<SerialPort> open(const std::string& name) override {
        return open_serial_port(name, read_timeout_s_);
    }

  private:
    std::unique_ptr<PortRegistry> registry_;
    std::optional<std::vector<PortInfo>> list_;
    double read_timeout_s_;
    PortProbe probe_;
};

}  // namespace

std::unique_ptr<SerialSystem> make_windows_serial_system(std::unique_ptr<PortRegistry> registry,
                                                         std::optional<std::string> port_list,
                                                         const char* timeout, PortProbe probe) {
    std::optional<std::vector<PortInfo>> list;
    if (port_list) {
        list = parse_port_list(*port_list);
    }
    return std::make_unique<WindowsSerialSystem>(std::move(registry), std::move(list),
                                                 read_timeout_from_env(timeout), std::move(probe));
}

}  // namespace windows_os

std::unique_ptr<SerialSystem> make_serial_system() {
    // The list is read through the wide environment: descriptions may hold
    // characters outside the process's code page.
    std::optional<std::string> list;
    if (windows_os::has_env(L"VORLO_SERIAL_PORTS")) {
        list = windows_os::env_utf8(L"VORLO_SERIAL_PORTS");
    }
    const std::string timeout = windows_os::env_utf8(L"VORLO_READ_TIMEOUT_S");
    return windows_os::make_windows_serial_system(
        windows_os::system_port_registry(), list,
        windows_os::has_env(L"VORLO_READ_TIMEOUT_S") ? timeout.c_str() : nullptr);
}

}  // namespace vorlo::platform
