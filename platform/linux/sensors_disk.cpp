// Storage nodes: one per whole disk under /sys/block (not partitions, loop,
// ram, zram or optical devices), named by the disk's model, with the used
// share of its mounted file systems and its read and write rates.
#include <algorithm>
#include <map>

#include "common/text.hpp"
#include "platform/linux/sensors_linux.hpp"

namespace vorlo::platform::linux_sensors {

namespace {

constexpr double kSectorBytes = 512;
// Mounts change rarely; the table is read again after this many seconds.
constexpr double kMountRefresh = 10;
// Used space moves slowly; the file systems are asked again (statfs) after
// this many seconds, not in every sweep.
constexpr double kUsageRefresh = 5;

// Which disk each block device belongs to: its partitions, and device-mapper
// devices (encrypted or LVM volumes) built on them.
using DiskOf = std::map<std::string, std::string, std::less<>>;

DiskOf map_devices(const std::string& root, const std::vector<std::string>& disks) {
    DiskOf owner;
    const std::string block = root + "/sys/block";
    for (const std::string& disk : disks) {
        owner[disk] = disk;
        for (const std::string& entry : list_folder(block + "/" + disk)) {
            if (entry.starts_with(disk) &&
                exists(block + "/" + disk + "/" + entry + "/partition")) {
                owner[entry] = disk;
            }
        }
    }
    for (const std::string& dm : list_folder(block)) {
        if (!dm.starts_with("dm-")) {
            continue;
        }
        for (const std::string& slave : list_folder(block + "/" + dm + "/slaves")) {
            const auto it = owner.find(slave);
            if (it == owner.end()) {
                continue;
            }
            const std::string disk = it->second;
            owner[dm] = disk;
            const std::string name(trim(read_text(block + "/" + dm + "/dm/name")));
            if (!name.empty()) {
                owner["mapper/" + name] = disk;
            }
            break;
        }
    }
    return owner;
}

// A list of texts that keeps its strings' buffers when cleared.
class TextList {
  public:
    void clear() { used_ = 0; }
    void add(std::string_view text) {
        if (used_ < texts_.size()) {
            texts_[used_].assign(text);
        } else {
            texts_.emplace_back(text);
        }
        ++used_;
    }
    bool contains(std::string_view text) const {
        return std::find(texts_.begin(), texts_.begin() + static_cast<std::ptrdiff_t>(used_),
                         text) != texts_.begin() + static_cast<std::ptrdiff_t>(used_);
    }
    std::span<const std::string> view() const { return {texts_.data(), used_}; }

  private:
    std::vector<std::string> texts_;
    std::size_t used_ = 0;
};

// The mounted file systems of every disk, from /proc/mounts, re-read now and then.
class MountTable {
  public:
    MountTable(const std::string& root, DiskOf owner, Clock& clock)
        : file_(root + "/proc/mounts"), owner_(std::move(owner)), clock_(clock) {}

    // Mount points of `disk`, one per mounted device.
    std::span<const std::string> mounts_of(const std::string& disk) {
        refresh();
        const auto it = by_disk_.find(disk);
        return it == by_disk_.end() ? std::span<const std::string>() : it->second.view();
    }

  private:
    void refresh() {
        const double now = clock_.monotonic();
        if (read_once_ && now - read_at_ < kMountRefresh && now >= read_at_) {
            return;
        }
        read_once_ = true;
        read_at_ = now;
        for (auto& [disk, mounts] : by_disk_) {
            mounts.clear();
        }
        seen_.clear();
        // The lists keep their strings between readings, so a re-read that
        // finds the same mounts allocates nothing.
        const auto text = file_.read();
        if (!text) {
            return;
        }
        std::string_view rest = *text;
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            if (!line.starts_with("/dev/")) {
                continue;
            }
            const auto space = line.find(' ');
            if (space == std::string_view::npos) {
                continue;
            }
            const std::string_view device = line.substr(5, space - 5);
            std::string_view point = line.substr(space + 1);
            point = point.substr(0, point.find(' '));
            const auto owner = owner_.find(device);
            if (owner == owner_.end() || seen_.contains(device)) {
                continue;  // not one of ours, or already counted (a bind mount)
            }
            seen_.add(device);
            unescape_mount_point(point, scratch_);
            by_disk_[owner->second].add(scratch_);
        }
    }

    SensorFile file_;
    DiskOf owner_;
    Clock& clock_;
    bool read_once_ = false;
    double read_at_ = 0;
    std::map<std::string, TextList> by_disk_;
    TextList seen_;  // devices met in this reading
    std::string scratch_;
};

class DiskNode : public LiveNode {
  public:
    DiskNode(const std::string& root, const std::string& disk, std::string model,
             std::shared_ptr<MountTable> mounts, Clock& clock, const FileSystemUsageReader& usage)
        : LiveNode(kStorage, std::move(model)),
          disk_(disk),
          stats_(root + "/proc/diskstats"),
          mounts_(std::move(mounts)),
          clock_(clock),
          usage_(usage) {
        if (!mounts_->mounts_of(disk_).empty()) {
            used_ = &add(kLoad, "Used Space");
        }
        read_ = &add(kThroughput, "Read Rate");
        write_ = &add(kThroughput, "Write Rate");
    }

    void Update() override {
        const double now = clock_.monotonic();
        // A clock that went back asks again at once.
        if (used_ != nullptr &&
            (!usage_read_ || now < usage_at_ || now - usage_at_ >= kUsageRefresh)) {
            usage_read_ = true;
            usage_at_ = now;
            double total = 0;
            double used = 0;
            for (const std::string& point : mounts_->mounts_of(disk_)) {
                if (const auto u = usage_(point)) {
                    total += u->total_bytes;
                    used += u->used_bytes;
                }
            }
            // A disk whose file systems went away keeps its last share.
            if (total > 0) {
                used_->value = used * 100.0 / total;
            }
        }
        const auto text = stats_.read();
        const auto sectors = text ? parse_disk_sectors(*text, disk_) : std::nullopt;
        if (!sectors) {
            read_->value.reset();
            write_->value.reset();
            return;
        }
        if (!seen_) {
            read_->value = 0.0;
            write_->value = 0.0;
        } else if (now > last_time_) {
            const double dt = now - last_time_;
            read_->value = rate(sectors->read, last_.read, dt);
            write_->value = rate(sectors->written, last_.written, dt);
        }
        seen_ = true;
        last_ = *sectors;
        last_time_ = now;
    }

  private:
    static double rate(std::uint64_t now, std::uint64_t before, double dt) {
        // A counter that went back (a device reset) counts as no traffic.
        return now >= before ? static_cast<double>(now - before) * kSectorBytes / dt : 0.0;
    }

    std::string disk_;
    SensorFile stats_;
    std::shared_ptr<MountTable> mounts_;
    Clock& clock_;
    const FileSystemUsageReader& usage_;
    LiveSensor* used_ = nullptr;
    LiveSensor* read_ = nullptr;
    LiveSensor* write_ = nullptr;
    DiskSectors last_;
    double last_time_ = 0;
    bool seen_ = false;
    double usage_at_ = 0;  // when the used space was last asked for
    bool usage_read_ = false;
};

bool whole_disk(const std::string& root, const std::string& name) {
    for (const char* skip : {"loop", "ram", "zram", "sr", "fd", "dm-", "md", "nbd"}) {
        if (name.starts_with(skip)) {
            return false;
        }
    }
    return exists(root + "/sys/block/" + name + "/device");
}

}  // namespace

std::vector<std::unique_ptr<LiveNode>> make_disk_nodes(const std::string& root, Clock& clock,
                                                       const FileSystemUsageReader& usage) {
    std::vector<std::string> disks;
    for (const std::string& name : list_folder(root + "/sys/block")) {
        if (whole_disk(root, name)) {
            disks.push_back(name);
        }
    }
    auto mounts = std::make_shared<MountTable>(root, map_devices(root, disks), clock);
    std::vector<std::unique_ptr<LiveNode>> nodes;
    for (const std::string& disk : disks) {
        std::string model(trim(read_text(root + "/sys/block/" + disk + "/device/model")));
        if (model.empty()) {
            model = disk;
        }
        nodes.push_back(std::make_unique<DiskNode>(root, disk, model, mounts, clock, usage));
    }
    return nodes;
}

}  // namespace vorlo::platform::linux_sensors
