// The CPU node: per-core and total loads from /proc/stat, per-core clocks from
// cpufreq, temperatures from the coretemp (Intel) or k10temp (AMD) hwmon.
#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "common/text.hpp"
#include "platform/linux/proc_stat_share.hpp"
#include "platform/linux/sensors_linux.hpp"

namespace vorlo::platform::linux_sensors {

namespace {

// A number from the end of a name such as "cpu12" or "Core 3"; -1 when none.
int trailing_number(std::string_view name) {
    // With no non-digit in the name, find_last_not_of gives npos and the whole name is the number;
    // "cpu12" gives 12 from offset 3.
    const auto start = name.find_last_not_of("0123456789");
    const std::string_view digits = start == std::string_view::npos ? name : name.substr(start + 1);
    int value = -1;
    // The empty case covers names such as "cpufreq"; a number too large for int fails in
    // from_chars and also gives -1.
    if (digits.empty() ||
        std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc()) {
        return -1;
    }
    return value;
}

// One physical core with the counters of its last reading. The times are sums over its CPUs, so
// the next reading must be summed over the same CPUs.
struct Core {
    std::vector<int> cpus;  // logical CPUs of this core
    CpuTimes last;
    bool seen = false;
};

// The constructor fixes the set of cores and sensors; Update only refreshes values through the
// stored LiveSensor pointers. Those pointers need add to keep earlier sensors where they are.
class CpuNode : public LiveNode {
  public:
    CpuNode(const std::string& root, std::string name) : LiveNode(kCpu, std::move(name)) {
        stat_path_ = root + "/proc/stat";
        stat_ = SensorFile(stat_path_);
        // Must come before the loops over cores_, and no core may be added later, because
        // core_loads_ pairs with cores_ by index.
        find_cores(root);
        for (std::size_t i = 0; i < cores_.size(); ++i) {
            core_loads_.push_back(&add(kLoad, "CPU Core #" + std::to_string(i + 1)));
        }
        total_load_ = &add(kLoad, "CPU Total");
        find_temperatures(root);
        const std::string cpu_dir = root + "/sys/devices/system/cpu/cpu";
        for (std::size_t i = 0; i < cores_.size(); ++i) {
            // The core's lowest-numbered CPU stands for the whole core. cpufreq reports kHz, so
            // the scale 1e-3 gives MHz: 3600000 becomes 3600.
            const std::string path =
                cpu_dir + std::to_string(cores_[i].cpus.front()) + "/cpufreq/scaling_cur_freq";
            // Without cpufreq (virtual machines) there is no clock to show.
            SensorFile file(path);
            if (file.is_open()) {
                readings_.push_back(
                    {&add(kClock, "CPU Core #" + std::to_string(i + 1)), std::move(file), 1e-3});
            }
        }
    }

    bool has_stat() { return stat_.read().has_value(); }

    void Update() override {
        if (const auto text = stat_.read()) {
            // Offered before parsing, so the load reader can take the text even if the table does
            // not parse here. The offer copies it, and is matched by the exact path string.
            linux_os::offer_proc_stat(stat_path_, *text);
            CpuTimes all;
            if (parse_cpu_table(*text, all, per_cpu_)) {
                // When the file cannot be read or parsed, the loads keep their last values.
                total_load_->value = share(all, total_last_, total_seen_, total_load_->value);
                for (std::size_t i = 0; i < cores_.size(); ++i) {
                    // Ticks are summed before the share is taken, so a core with one CPU fully
                    // busy and its sibling idle shows 50, not 100.
                    CpuTimes sum;
                    for (const int cpu : cores_[i].cpus) {
                        sum.busy += per_cpu_[static_cast<std::size_t>(cpu)].busy;
                        sum.total += per_cpu_[static_cast<std::size_t>(cpu)].total;
                    }
                    core_loads_[i]->value =
                        share(sum, cores_[i].last, cores_[i].seen, core_loads_[i]->value);
                }
            }
        }
        for (Reading& r : readings_) {
            const auto v = r.file.number();
            // Unlike the loads, a clock or temperature that cannot be read loses its value instead
            // of repeating the old one.
            r.sensor->value = v ? std::optional(*v * r.scale) : std::nullopt;
        }
    }

  private:
    // Busy share since the last reading (since boot at the first one).
    static std::optional<double> share(const CpuTimes& now, CpuTimes& last, bool& seen,
                                       std::optional<double> previous) {
        const CpuTimes before = seen ? last : CpuTimes{};
        // Stored before the checks below, so after a counter has gone back the next interval
        // starts from the new, lower reading.
        last = now;
        seen = true;
        // Also keeps the division from a zero divisor and the unsigned subtractions from wrapping.
        // With no earlier value the result is 0.
        if (now.total <= before.total || now.busy < before.busy) {
            return previous ? previous : std::optional(0.0);
        }
        const double busy = static_cast<double>(now.busy - before.busy);
        // From busy 100 of 400 to 150 of 600 gives 50 * 100 / 200 = 25. The cap matters when idle
        // time drops: busy +10 with idle -2 makes total +8, which would be 125.
        return std::min(100.0, busy * 100.0 / static_cast<double>(now.total - before.total));
    }

    // Physical cores: logical CPUs grouped by package and core id, in the
    // order of their first CPU. Without topology each CPU is a core.
    void find_cores(const std::string& root) {
        const std::string dir = root + "/sys/devices/system/cpu";
        std::vector<int> cpus;
        for (const std::string& name : list_folder(dir)) {
            const int n = trailing_number(name);
            // Rebuilding the name rejects entries that merely end in a number, such as "cpu01".
            if (!name.starts_with("cpu") || n < 0 || name != "cpu" + std::to_string(n)) {
                continue;
            }
            const std::string online(trim(read_text(dir + "/" + name + "/online")));
            // Only an explicit "0" excludes a CPU; cpu0 often has no online file at all.
            if (online == "0") {
                continue;
            }
            cpus.push_back(n);
        }
        // Numeric order puts cpu2 before cpu10, and makes front() of each core its lowest CPU and
        // cpus.back() the highest number.
        std::sort(cpus.begin(), cpus.end());
        std::map<std::pair<std::string, std::string>, std::size_t> index;
        for (const int cpu : cpus) {
            const std::string top = dir + "/cpu" + std::to_string(cpu) + "/topology/";
            std::string package(trim(read_text(top + "physical_package_id")));
            std::string core(trim(read_text(top + "core_id")));
            if (core.empty()) {
                // A key no numeric core id can equal, so this CPU gets a core of its own.
                core = "cpu" + std::to_string(cpu);
            }
            // Core ids repeat between packages, so both are needed. CPUs 0 to 3 of one package
            // with core ids 0, 1, 0, 1 form the cores {0, 2} and {1, 3}.
            const auto key = std::make_pair(package, core);
            auto it = index.find(key);
            if (it == index.end()) {
                // The size before emplace_back is the index of the core about to be added.
                it = index.emplace(key, cores_.size()).first;
                cores_.emplace_back();
            }
            cores_[it->second].cpus.push_back(cpu);
        }
        const int highest = cpus.empty() ? -1 : cpus.back();
        // Slots are indexed by CPU number, gaps included: CPUs 0, 1 and 4 need 5 slots, and no
        // CPUs need none.
        per_cpu_.resize(static_cast<std::size_t>(highest + 1));
    }

    void find_temperatures(const std::string& root) {
        const std::string dir = root + "/sys/class/hwmon";
        std::vector<std::pair<int, std::string>> core_temps;  // (core number, path)
        std::vector<std::string> packages;
        std::string tctl;
        std::string tdie;
        std::vector<std::pair<int, std::string>> ccds;
        for (const std::string& hwmon : list_folder(dir)) {
            const std::string base = dir + "/" + hwmon + "/";
            const std::string chip(trim(read_text(base + "name")));
            if (chip != "coretemp" && chip != "k10temp" && chip != "zenpower") {
                continue;
            }
            std::vector<std::string> inputs;
            for (const std::string& file : list_folder(base)) {
                if (file.starts_with("temp") && file.ends_with("_input")) {
                    inputs.push_back(file);
                }
            }
            // temp2 before temp10
            std::sort(inputs.begin(), inputs.end(), [](const std::string& a, const std::string& b) {
                // Cutting the 6 characters of "_input" leaves "temp10", whose trailing number is
                // 10.
                return trailing_number(a.substr(0, a.size() - 6)) <
                       trailing_number(b.substr(0, b.size() - 6));
            });
            for (const std::string& input : inputs) {
                const std::string path = base + input;
                // The label decides what an input measures; inputs with other labels, or none, are
                // left out.
                const std::string label_file = base + input.substr(0, input.size() - 6) + "_label";
                const std::string label(trim(read_text(label_file)));
                if (label.starts_with("Package")) {
                    packages.push_back(path);
                } else if (label.starts_with("Core")) {
                    core_temps.emplace_back(trailing_number(label), path);
                } else if (label == "Tctl") {
                    tctl = path;
                } else if (label == "Tdie") {
                    tdie = path;
                } else if (label.starts_with("Tccd")) {
                    ccds.emplace_back(trailing_number(label), path);
                }
            }
        }
        // Sensors are numbered by position, not by label: "Core 0", "Core 4" and "Core 8" become
        // #1, #2 and #3. Equal numbers keep the order in which they were found.
        std::stable_sort(core_temps.begin(), core_temps.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < core_temps.size(); ++i) {
            // hwmon gives thousandths of a degree Celsius, so 45000 becomes 45.
            readings_.push_back({&add(kTemperature, "CPU Core #" + std::to_string(i + 1)),
                                 SensorFile(core_temps[i].second), 1e-3});
        }
        for (const std::string& path : packages) {
            readings_.push_back({&add(kTemperature, "CPU Package"), SensorFile(path), 1e-3});
        }
        if (!tdie.empty() || !tctl.empty()) {
            // Tdie is preferred because Tctl carries an offset on some AMD processors.
            readings_.push_back({&add(kTemperature, "Core (Tctl/Tdie)"),
                                 SensorFile(tdie.empty() ? tctl : tdie), 1e-3});
        }
        std::stable_sort(ccds.begin(), ccds.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [n, path] : ccds) {
            readings_.push_back({&add(kTemperature, "CCD " + std::to_string(n) + " (Tdie)"),
                                 SensorFile(path), 1e-3});
        }
    }

    std::string stat_path_;
    SensorFile stat_;
    std::vector<Core> cores_;
    // Filled anew by parse_cpu_table in Update; only the sums in cores_ last from one reading to
    // the next.
    std::vector<CpuTimes> per_cpu_;
    std::vector<LiveSensor*> core_loads_;
    LiveSensor* total_load_ = nullptr;
    CpuTimes total_last_;
    bool total_seen_ = false;
    std::vector<Reading> readings_;
};

}  // namespace

std::unique_ptr<LiveNode> make_cpu_node(const std::string& root) {
    std::string name = parse_cpu_model(read_text(root + "/proc/cpuinfo"));
    if (name.empty()) {
        name = "CPU";
    }
    auto node = std::make_unique<CpuNode>(root, std::move(name));
    // Without /proc/stat there would be no loads at all, so creation fails here; missing clocks or
    // temperatures only leave sensors out.
    if (!node->has_stat()) {
        throw SensorError("cannot read " + root + "/proc/stat");
    }
    return node;
}

}  // namespace vorlo::platform::linux_sensors
