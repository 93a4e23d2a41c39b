// Graphics nodes from the DRM class: amdgpu cards (category 5) with hwmon
// temperatures and clocks, busy share and VRAM use; Intel graphics (category 6).
#include <algorithm>
#include <charconv>

#include "common/text.hpp"
#include "platform/linux/sensors_linux.hpp"

namespace vorlo::platform::linux_sensors {

namespace {

// Builds one sensor node for each DRM card bound to the amdgpu, i915 or xe driver, from sysfs text
// under a root prefix. make_drm_gpu_nodes picks the cards and hands them to amd_node or
// intel_node, which settle a name from the id tables and register files through FileNode::reading.
// Those files stay open in the node, and Update re-reads and scales them. Names and labels are
// read only while building.
unsigned hex_file(const std::string& path) {
    const std::string text = read_text(path);
    std::string_view t = trim(text);
    // from_chars takes no "0x" even in base 16: it would stop at the x and yield 0.
    if (t.starts_with("0x")) {
        t.remove_prefix(2);
    }
    // Stays 0 when the file is unreadable, holds no digits or overflows, so callers see id 0
    // rather than an error.
    unsigned v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v, 16);
    return v;
}

std::string uevent_value(const std::string& uevent, std::string_view key) {
    std::string_view text = uevent;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // The strict size test keeps line[key.size()] in range, and the '=' test stops a key from
        // matching a longer one that starts the same.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
            return std::string(line.substr(key.size() + 1));
        }
    }
    return {};
}

// "AMD " + the bracketed marketing part of a pci.ids name, or the whole name.
std::string from_pci_name(const std::string& root, const std::string& maker, unsigned vendor,
                          unsigned device) {
    for (const char* list : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
        const std::string name = parse_pci_name(read_text(root + list), vendor, device);
        if (name.empty()) {
            continue;
        }
        // First '[' to last ']': in "Chip 21 [Card 68]" they sit at 8 and 16, so substr(9, 7)
        // gives "Card 68".
        const auto open = name.find('[');
        const auto close = name.rfind(']');
        if (open != std::string::npos && close != std::string::npos && close > open) {
            return maker + " " + name.substr(open + 1, close - open - 1);
        }
        return maker + " " + name;
    }
    return {};
}

class FileNode : public LiveNode {
  public:
    using LiveNode::LiveNode;
    void reading(int type, std::string name, const std::string& path, double scale) {
        SensorFile file(path);
        // A file that does not open adds no sensor, so the node lists only what this card offers.
        if (file.is_open()) {
            readings_.push_back({&add(type, std::move(name)), std::move(file), scale});
        }
    }
    void Update() override {
        for (Reading& r : readings_) {
            const auto v = r.file.number();
            // A failed read clears the value instead of leaving the previous one standing.
            r.sensor->value = v ? std::optional(*v * r.scale) : std::nullopt;
        }
    }

  private:
    std::vector<Reading> readings_;
};

std::unique_ptr<LiveNode> amd_node(const std::string& root, const std::string& device) {
    const unsigned id = hex_file(device + "/device");
    const unsigned revision = hex_file(device + "/revision");
    std::string name =
        parse_amdgpu_name(read_text(root + "/usr/share/libdrm/amdgpu.ids"), id, revision);
    if (name.empty()) {
        name = from_pci_name(root, "AMD", 0x1002, id);
    }
    if (name.empty()) {
        name = "AMD Radeon Graphics";
    }
    auto node = std::make_unique<FileNode>(kGpuAti, name);
    std::string hwmon;
    // The hwmon folder's number varies between systems, so it is looked up; the first in sorted
    // order is used.
    for (const std::string& h : list_folder(device + "/hwmon")) {
        hwmon = device + "/hwmon/" + h + "/";
        break;
    }
    if (!hwmon.empty()) {
        for (int i = 1; i <= 3; ++i) {
            const std::string t = "temp" + std::to_string(i);
            // The label, not the index, decides the sensor; a missing or unknown label skips the
            // entry.
            const std::string label(trim(read_text(hwmon + t + "_label")));
            const char* sensor = label == "edge"       ? "GPU Core"
                                 : label == "junction" ? "GPU Hot Spot"
                                 : label == "mem"      ? "GPU Memory"
                                                       : nullptr;
            if (sensor != nullptr) {
                // hwmon reports millidegrees: 65000 becomes 65.
                node->reading(kTemperature, sensor, hwmon + t + "_input", 1e-3);
            }
        }
    }
    node->reading(kLoad, "GPU Core", device + "/gpu_busy_percent", 1);
    if (!hwmon.empty()) {
        for (int i = 1; i <= 2; ++i) {
            const std::string f = "freq" + std::to_string(i);
            const std::string label(trim(read_text(hwmon + f + "_label")));
            const char* sensor = label == "sclk"   ? "GPU Core"
                                 : label == "mclk" ? "GPU Memory"
                                                   : nullptr;
            if (sensor != nullptr) {
                // hwmon reports hertz: 2400000000 becomes 2400 MHz.
                node->reading(kClock, sensor, hwmon + f + "_input", 1e-6);
            }
        }
    }
    // Bytes to MiB: 8589934592 becomes 8192.
    constexpr double kMiB = 1.0 / (1024.0 * 1024.0);
    node->reading(kSmallData, "GPU Memory Total", device + "/mem_info_vram_total", kMiB);
    node->reading(kSmallData, "GPU Memory Used", device + "/mem_info_vram_used", kMiB);
    return node;
}

std::unique_ptr<LiveNode> intel_node(const std::string& root, const std::string& card,
                                     const std::string& device) {
    std::string name = from_pci_name(root, "Intel", 0x8086, hex_file(device + "/device"));
    if (name.empty()) {
        name = "Intel Graphics";
    }
    auto node = std::make_unique<FileNode>(kIntelGpu, name);
    // This file sits in the card folder, not under device, and is already in MHz.
    node->reading(kClock, "GPU Core", card + "/gt_act_freq_mhz", 1);
    return node;
}

}  // namespace

std::vector<std::unique_ptr<LiveNode>> make_drm_gpu_nodes(const std::string& root) {
    std::vector<std::unique_ptr<LiveNode>> nodes;
    const std::string dir = root + "/sys/class/drm";
    std::vector<std::pair<int, std::string>> cards;
    for (const std::string& name : list_folder(dir)) {
        int n = -1;
        // The whole rest must be digits: "card0-DP-1", a connector, stops at '-', and a bare
        // "card" leaves n at -1.
        if (name.starts_with("card") &&
            std::from_chars(name.data() + 4, name.data() + name.size(), n).ptr ==
                name.data() + name.size() &&
            n >= 0) {
            cards.emplace_back(n, name);
        }
    }
    // Sorts by number, so card2 comes before card10, unlike the folder's text order.
    std::sort(cards.begin(), cards.end());
    for (const auto& [n, name] : cards) {
        const std::string card = dir + "/" + name;
        const std::string device = card + "/device";
        const std::string driver = uevent_value(read_text(device + "/uevent"), "DRIVER");
        if (driver == "amdgpu") {
            nodes.push_back(amd_node(root, device));
        } else if (driver == "i915" || driver == "xe") {
            nodes.push_back(intel_node(root, card, device));
        }
    }
    return nodes;
}

}  // namespace vorlo::platform::linux_sensors
