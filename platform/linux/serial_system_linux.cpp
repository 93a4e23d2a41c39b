// The Linux serial facility: sysfs enumeration, or the VORLO_SERIAL_PORTS
// list that replaces it, and ports with the VORLO_READ_TIMEOUT_S bound.
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "common/text.hpp"
#include "platform/linux/serial_linux.hpp"

namespace vorlo::platform {

namespace {

// Holds the choices made at construction: a list, if present, replaces sysfs for every
// enumeration, and one read timeout applies to every port opened.
class LinuxSerialSystem final : public SerialSystem {
  public:
    LinuxSerialSystem(std::filesystem::path sysfs_root, std::optional<std::vector<PortInfo>> list,
                      double read_timeout_s)
        : sysfs_root_(std::move(sysfs_root)),
          list_(std::move(list)),
          read_timeout_s_(read_timeout_s) {}

    std::vector<PortInfo> enumerate() override {
        // Tests whether a list was given, not whether it has entries: an empty list yields no
        // ports and does not fall back to sysfs.
        if (list_) {
            // Like a real enumeration, only ports that are there right now.
            return present_ports(*list_);
        }
        return enumerate_sysfs(sysfs_root_);
    }

    std::unique_ptr<SerialPort> open(const std::string& name) override {
        // The name is not checked against enumerate(), so a port that is not listed can be opened
        // too.
        return open_serial_port(name, read_timeout_s_);
    }

  private:
    std::filesystem::path sysfs_root_;
    std::optional<std::vector<PortInfo>> list_;
    double read_timeout_s_;
};

}  // namespace

std::vector<PortInfo> present_ports(const std::vector<PortInfo>& ports) {
    std::vector<PortInfo> present;
    for (const PortInfo& port : ports) {
        struct stat st {};
        // stat follows symbolic links, so a link whose target is gone counts as absent. The order
        // of the list is kept.
        if (::stat(port.name.c_str(), &st) == 0) {
            present.push_back(port);
        }
    }
    return present;
}

double read_timeout_from_env(const char* value) {
    // Must come before trim, since a string_view cannot be built from a null pointer.
    if (value == nullptr) {
        return kDefaultReadTimeoutSeconds;
    }
    const std::string_view text = trim(value);
    double seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be a number: "2.5" passes, "2,5" and "5s" do not. from_chars also reads
    // "inf" and "nan", which isfinite turns away.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(seconds) || seconds <= 0) {
        return kDefaultReadTimeoutSeconds;
    }
    return seconds;
}

std::unique_ptr<SerialSystem> make_linux_serial_system(std::filesystem::path sysfs_root,
                                                       const char* port_list, const char* timeout) {
    std::optional<std::vector<PortInfo>> list;
    // Null leaves `list` without a value, which selects sysfs; any other string, even an empty
    // one, selects the list.
    if (port_list != nullptr) {
        list = parse_port_list(port_list);
    }
    return std::make_unique<LinuxSerialSystem>(std::move(sysfs_root), std::move(list),
                                               read_timeout_from_env(timeout));
}

std::unique_ptr<SerialSystem> make_serial_system() {
    return make_linux_serial_system("/sys", std::getenv("VORLO_SERIAL_PORTS"),
                                    std::getenv("VORLO_READ_TIMEOUT_S"));
}

}  // namespace vorlo::platform
