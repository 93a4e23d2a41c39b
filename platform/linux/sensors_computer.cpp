// The system's sensor tree: CPU, graphics and disk nodes found once at Open,
// then re-read by each node's Update.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/sensors_linux.hpp"

namespace vorlo::platform {

namespace {

// Fills in missing options when built, creates its nodes in Open and owns them from then on;
// callers see them as plain pointers.
class SystemComputer : public Computer {
  public:
    explicit SystemComputer(SystemTreeOptions options) : options_(std::move(options)) {
        if (options_.clock == nullptr) {
            options_.clock = &system_clock();
        }
        // Paths are root + "/proc/...": "/" becomes "", "fixture/" becomes "fixture".
        while (!options_.root.empty() && options_.root.back() == '/') {
            options_.root.pop_back();
        }
        if (!options_.fs_usage) {
            const std::string root = options_.root;
            // The root is captured by value, so the function does not depend on this object's
            // address. With root "fixture" the mount point "/home" is measured at "fixture/home".
            options_.fs_usage = [root](const std::string& point) {
                return system_file_system_usage(root + point);
            };
        }
        // An unreadable /proc/stat fails here, before Open creates a node.
        if (!linux_sensors::SensorFile(options_.root + "/proc/stat").read()) {
            throw SensorError("cannot read " + options_.root + "/proc/stat");
        }
    }

    void Open() override {
        // A second call adds nothing, so nodes are not doubled; the Is...Enabled flags therefore
        // count as they stand at the first call.
        if (opened_) {
            return;
        }
        opened_ = true;
        const std::string& root = options_.root;
        if (IsCpuEnabled) {
            keep(linux_sensors::make_cpu_node(root));
        }
        if (IsGpuEnabled) {
            if (options_.nvidia) {
                for (auto& node : linux_sensors::make_nvidia_nodes(*options_.nvidia)) {
                    keep(std::move(node));
                }
            }
            for (auto& node : linux_sensors::make_drm_gpu_nodes(root)) {
                keep(std::move(node));
            }
        }
        if (IsStorageEnabled) {
            for (auto& node :
                 linux_sensors::make_disk_nodes(root, *options_.clock, options_.fs_usage)) {
                keep(std::move(node));
            }
        }
    }

    // The span views tops_ directly, so it should be taken after Open, which may move the vector's
    // storage as it grows.
    std::span<platform::Hardware* const> Hardware() override { return tops_; }

  private:
    void keep(std::unique_ptr<linux_sensors::LiveNode> node) {
        // The raw pointer is taken before the move empties `node`. It stays valid while nodes_
        // grows, because only the owning pointers move, not the nodes.
        tops_.push_back(node.get());
        nodes_.push_back(std::move(node));
    }

    SystemTreeOptions options_;
    bool opened_ = false;
    std::vector<std::unique_ptr<linux_sensors::LiveNode>> nodes_;
    std::vector<platform::Hardware*> tops_;
};

}  // namespace

std::optional<FileSystemUsage> system_file_system_usage(const std::string& mount_point) {
    struct statvfs info {};
    // A file system that reports no blocks has no size to show and is treated like a failed call.
    if (::statvfs(mount_point.c_str(), &info) != 0 || info.f_blocks == 0) {
        return std::nullopt;
    }
    const double unit = static_cast<double>(info.f_frsize);
    // Total first, then used. With a unit of 4096, 1000 blocks and 400 free, that is 4096000 and
    // 2457600 bytes.
    return FileSystemUsage{static_cast<double>(info.f_blocks) * unit,
                           static_cast<double>(info.f_blocks - info.f_bfree) * unit};
}

std::unique_ptr<Computer> make_system_computer(SystemTreeOptions options) {
    return std::make_unique<SystemComputer>(std::move(options));
}

void wait_for_enter(const std::string& /*prompt*/) {
    if (::isatty(STDIN_FILENO) != 1) {
        return;  // closed, a pipe or a file: nobody can press Enter
    }
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        // End of input and real errors end the wait, while an interrupted read is tried again.
        // Reading one byte at a time leaves what follows the line feed unread.
        if (n == 0 || c == '\n' || (n < 0 && errno != EINTR)) {
            return;
        }
    }
}

}  // namespace vorlo::platform
