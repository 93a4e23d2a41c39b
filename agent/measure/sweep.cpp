#include "agent/measure/sweep.hpp"

#include <cmath>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>

#include "common/console.hpp"
#include "common/text.hpp"

namespace vorlo::agent {

// The position in the table is the library's number, so entries must not be reordered. An empty
// name is still in range: number 12 passes the lookup but matches no rule, while 16 is refused.
const std::array<std::string_view, 16> openhardwaremonitor_hwtypes = {
    "Mainboard", "SuperIO", "CPU", "RAM", "GpuNvidia", "GpuAti", "iGPU", "SSD",
    "Network",   "",        "",    "",    "",          "",       "",     ""};

// Indexed by the library's sensor-type number, for example 3 gives "Clock", 4 "Temperature" and 5
// "Load".
const std::array<std::string_view, 19> openhardwaremonitor_sensortypes = {
    "Voltage", "Flow",  "Fan",  "Clock",     "Temperature", "Load", "Control", "Level",
    "Factor",  "Power", "Data", "SmallData", "X1",          "X2",   "X3",      "X4",
    "",        "",      ""};

namespace {

bool has(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A failure of one sensor's rules: the guard prints it and moves on.
class RuleFailure : public std::runtime_error {
  public:
    // The line travels with the exception so that the guard in node() can print which rule gave
    // up.
    RuleFailure(const std::string& what, unsigned line) : std::runtime_error(what), line(line) {}
    unsigned line;
};

// The default argument is evaluated at the call, so the recorded line is the caller's. Helpers
// that take their own `where` pass it on, which makes the printed line point at the rule and not
// at the helper.
[[noreturn]] void rule_fails(const std::string& what,
                             std::source_location where = std::source_location::current()) {
    throw RuleFailure(what, where.line());
}

// A table entry for a library number; beyond the table is a failure.
template <std::size_t N>
std::optional<std::string_view> table_name(const std::array<std::string_view, N>& table,
                                           int number) {
    if (number < 0 || static_cast<std::size_t>(number) >= N) {
        return std::nullopt;
    }
    return table[static_cast<std::size_t>(number)];
}

// Throws SensorError and not RuleFailure: without a category no rule can be chosen, so the failure
// passes the per-sensor guard and ends the sweep.
std::string_view category_of(platform::Hardware& node) {
    const int type = node.HardwareType();
    auto name = table_name(openhardwaremonitor_hwtypes, type);
    if (!name) {
        throw platform::SensorError("hardware type " + std::to_string(type) + " of '" +
                                    std::string(node.Name()) + "' is not a known category");
    }
    return *name;
}

// Integer part of a reading that a rule needs as a number.
std::int64_t truncated(const platform::Sensor& sensor, std::optional<double> value,
                       std::source_location where = std::source_location::current()) {
    if (!value) {
        rule_fails("sensor '" + std::string(sensor.Name()) + "' has no reading", where);
    }
    // NaN and infinity have no integer value, so they are turned away before the conversion.
    if (!std::isfinite(*value)) {
        rule_fails("sensor '" + std::string(sensor.Name()) + "' reads " + std::to_string(*value),
                   where);
    }
    return whole(*value);
}

// False for an empty reading and for NaN, but true for infinity, which is why rules that need an
// integer still go through truncated().
bool above_zero(std::optional<double> value) {
    return value && *value > 0;
}

// Rate scaling: a rate in bytes per second as a value and a power of 1000.
void scale_rate(std::optional<double> rate, std::int64_t& value, int& unit) {
    // Cleared first, so a missing or non-finite rate shows as 0 in unit 0 and raises no failure.
    // Otherwise 2,500,000 bytes/s fails the first two limits, is divided by 1e6 and gives value 2
    // with unit 2; the fraction is lost.
    value = 0;
    unit = 0;
    if (!rate || !std::isfinite(*rate)) {
        return;
    }
    const double r = *rate;
    if (r < 1000) {
        value = whole(r);
    } else if (r < 1e6) {
        value = whole(r / 1e3);
        unit = 1;
    } else if (r < 1e9) {
        value = whole(r / 1e6);
        unit = 2;
    } else {
        value = whole(r / 1e9);
        unit = 3;
    }
}

// Working values of one sweep.
struct Working {
    double temp_sum = 0;
    int temp_count = 0;
    double clock_sum = 0;
    int clock_count = 0;
    // Next free slot for each kind of core reading. They advance separately because loads, clocks
    // and temperatures arrive as separate sensors, and they are not reset between nodes, so a
    // second CPU node continues after the first.
    std::size_t load_core = 0;
    std::size_t clock_core = 0;
    std::size_t temp_core = 0;
    // Slot of the GPU node being read; it moves on after that node's sensors are done.
    std::size_t gpunum = 0;
    std::int64_t mem_total = 1;
    std::int64_t mem_used = 0;
    bool mem_total_seen = false;
    bool mem_used_seen = false;
};

// Bytes of the first `chars` characters of UTF-8 `text` (as cut_chars counts them).
std::size_t char_prefix_bytes(std::string_view text, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. The cut therefore
        // falls on the start of a character: for a two-byte letter followed by "ab" and a limit of
        // 2, the result is 3 bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == chars) {
                return i;
            }
            ++seen;
        }
    }
    return text.size();
}

// The GPU slot name into `out`, worked out in `out` itself: a slot keeps its
// string from sweep to sweep, so a sweep allocates nothing for it once the
// string has its size. (No thread-local buffers: the report sweeps on threads
// that end, and the Windows tool chain frees a thread's thread-local storage
// before the destructors of its thread-local objects run.)
void write_gpu_slot_name(std::string_view node_name, std::string& out) {
    out.assign(node_name);
    auto remove_all = [](std::string& text, std::string_view part) {
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
            text.erase(at, part.size());
        }
    };
    remove_all(out, "NVIDIA ");
    remove_all(out, "GeForce ");
    remove_all(out, " ");
    // A space after every "AMD".
    for (auto at = out.find("AMD"); at != std::string::npos; at = out.find("AMD", at + 4)) {
        out.insert(at + 3, 1, ' ');
    }
    remove_all(out, "Radeon");
    remove_all(out, "Graphics");
    remove_all(out, "(TM)");
    out.resize(char_prefix_bytes(out, 15));
}

// State of a single sweep. It holds a reference to the snapshot, which must outlive it, and its
// working values start from their defaults, so an object must not be run twice.
class Sweep {
  public:
    Sweep(SensorSnapshot& snap, int disk1_offset, int disk2_offset)
        : s_(snap), disk1_(disk1_offset), disk2_(disk2_offset) {}

    double run(platform::Computer& handle);

  private:
    void node(platform::Hardware& hw);
    void sub_node_sensors(platform::Hardware& sub, bool cpu);
    void memory_sensor(const platform::Sensor& sensor);
    void rules(std::string_view node_name, const platform::Sensor& sensor);

    SensorSnapshot& s_;
    int disk1_;
    int disk2_;
    Working w_;
    // The node being read.
    std::string_view category_;
    bool cpu_ = false;
    bool gpu_ = false;
    bool storage_ = false;
    bool recent_intel_ = false;
};

double Sweep::run(platform::Computer& handle) {
    // Highest values and counters must restart here, or an old peak would hide lower readings.
    // cpuname, cardtype, gpuname, backup_cputemp_amd and the slot contents are not cleared and
    // keep their last values until a new reading replaces them.
    s_.backup_cpuclock = 0;
    s_.backup_gputemp = 0;
    s_.backup_gpuclock = 0;
    s_.backup_gpuload = 0;
    s_.backup_cputemp = 0;
    s_.hddcount = 0;
    s_.disk1name.clear();
    s_.disk2name.clear();
    s_.disk1read = s_.disk2read = 0;
    s_.disk1readunit = s_.disk2readunit = 0;
    s_.disk1write = s_.disk2write = 0;
    s_.disk1writeunit = s_.disk2writeunit = 0;
    s_.disk1free = s_.disk2free = 0;
    s_.total_gpu = 0;

    for (platform::Hardware* hw : handle.Hardware()) {
        node(*hw);
    }

    // With no clock seen the sum is 0 too, so dividing by 1 gives 0 instead of NaN.
    const double clock_count = w_.clock_count == 0 ? 1 : w_.clock_count;
    s_.backup_cpuclock = whole(w_.clock_sum / clock_count);
    // A used reading without a total, or a total of 0, has no share to give:
    // the memory then counts as free.
    if (w_.mem_total_seen && w_.mem_total != 0) {
        s_.gpumem_free =
            100.0 - (static_cast<double>(w_.mem_used) / static_cast<double>(w_.mem_total)) * 100.0;
    } else {
        s_.gpumem_free = 100.0;
    }

    const double temp_count = w_.temp_count == 0 ? 1 : w_.temp_count;
    const std::int64_t average = whole(w_.temp_sum / temp_count);
    // Readings of 0.4 and 0.9 average 0.65, which truncates to 0; the highest, 0.9, is returned so
    // that the result still shows that a reading existed.
    if (s_.backup_cputemp > 0 && average == 0) {
        return s_.backup_cputemp;
    }
    return static_cast<double>(average);
}

void Sweep::node(platform::Hardware& hw) {
    // Refreshes the node before its sensors are read; sub-nodes get their own call below.
    hw.Update();
    category_ = category_of(hw);
    cpu_ = category_ == "CPU";
    // The match is case-sensitive: "GpuNvidia" and "GpuAti" pass, "iGPU" does not.
    gpu_ = has(category_, "Gpu");
    storage_ = category_ == "SSD";
    const std::string_view name = hw.Name();

    if (storage_) {
        // Raised before the sensors are read, because rules() compares this count with the disk
        // offsets.
        ++s_.hddcount;
    }
    if (cpu_) {
        s_.cpuname.assign(name);
        recent_intel_ = has(name, "11th Gen") || has(name, "12th Gen") || has(name, "13th Gen") ||
                        has(name, "14th Gen");
    }
    if (category_ == "GpuNvidia") {
        s_.cardtype = 1;
    }
    if (category_ == "GpuAti") {
        s_.cardtype = 2;
    }
    if (gpu_ && w_.gpunum < s_.gpu_data.size()) {
        GpuSlot& slot = s_.gpu_data[w_.gpunum];
        // Relies on cardtype having been set just above for this same node.
        slot.type = s_.cardtype;
        write_gpu_slot_name(name, slot.name);
        s_.gpuname = slot.name;
    }

    for (platform::Hardware* sub : hw.SubHardware()) {
        sub->Update();
        sub_node_sensors(*sub, cpu_);
    }

    for (const platform::Sensor* sensor : hw.Sensors()) {
        memory_sensor(*sensor);
        // Catches RuleFailure alone. What earlier rules stored for this sensor stays, its later
        // rules are skipped, and the next sensor is read as usual; other exceptions go up to the
        // caller of fetch_temp.
        try {
            rules(name, *sensor);
        } catch (const RuleFailure& e) {
            console_line(std::string("error! ") + e.what());
            console_line("Process Exception in line " + std::to_string(e.line) + " " + e.what());
        }
    }

    if (gpu_) {
        // After seven GPU nodes both values stand at 7. The eighth node then fills slot 7, the
        // last of the eight, and further ones overwrite it, so the index stays inside the table.
        if (s_.total_gpu < 7) {
            ++s_.total_gpu;
            ++w_.gpunum;
        } else {
            s_.total_gpu = 7;
            w_.gpunum = 7;
        }
    }
}

void Sweep::sub_node_sensors(platform::Hardware& sub, bool cpu) {
    for (const platform::Sensor* sensor : sub.Sensors()) {
        const int type = sensor->SensorType();
        auto type_name = table_name(openhardwaremonitor_sensortypes, type);
        // Stricter than rules(): the type is looked up for each sub-node sensor outside the guard,
        // so an unknown number ends the sweep.
        if (!type_name) {
            throw platform::SensorError("sensor type " + std::to_string(type) + " of '" +
                                        std::string(sensor->Name()) + "' is not a known type");
        }
        const auto value = sensor->Value();
        if (*type_name == "Temperature" && cpu && above_zero(value)) {
            // Goes into the same sum and count as rule 10, so sub-node and node temperatures share
            // one average.
            w_.temp_sum += *value;
            ++w_.temp_count;
            if (*value > s_.backup_cputemp) {
                s_.backup_cputemp = *value;
            }
        }
    }
}

// The two GPU memory readings; outside the per-sensor guard, so a missing
// reading ends the sweep.
void Sweep::memory_sensor(const platform::Sensor& sensor) {
    const std::string_view n = sensor.Name();
    const bool total = has(n, "GPU Memory Total");
    const bool used = has(n, "GPU Memory Used");
    if (!total && !used) {
        return;
    }
    const auto value = sensor.Value();
    if (!value || !std::isfinite(*value)) {
        throw platform::SensorError("sensor '" + std::string(n) + "' has no reading");
    }
    if (total) {
        // A later node's reading replaces an earlier one, so the free share is worked out from the
        // last values met.
        w_.mem_total = whole(*value);
        w_.mem_total_seen = true;
    }
    if (used) {
        w_.mem_used = whole(*value);
        w_.mem_used_seen = true;
    }
}

void Sweep::rules(std::string_view node_name, const platform::Sensor& sensor) {
    const std::string_view n = sensor.Name();
    const auto v = sensor.Value();
    // The type name is looked up when a rule first needs it; a number beyond
    // the table fails that rule.
    std::optional<std::string_view> t;
    auto type = [&](std::source_location where = std::source_location::current()) {
        if (!t) {
            t = table_name(openhardwaremonitor_sensortypes, sensor.SensorType());
            if (!t) {
                rule_fails("sensor type " + std::to_string(sensor.SensorType()) + " of '" +
                               std::string(n) + "' is not a known type",
                           where);
            }
        }
        return *t;
    };
    // The offset is 0-based while hddcount already includes this node: offset 0 matches at count
    // 1, offset 1 at count 2. Equal offsets make both true, hence the separate tests below.
    const bool disk1 = disk1_ + 1 == s_.hddcount;
    const bool disk2 = disk2_ + 1 == s_.hddcount;

    // 1 read rate
    if (storage_ && has(n, "Read Rate")) {
        if (disk1) {
            s_.disk1name.assign(node_name);
            scale_rate(v, s_.disk1read, s_.disk1readunit);
        }
        if (disk2) {
            s_.disk2name.assign(node_name);
            scale_rate(v, s_.disk2read, s_.disk2readunit);
        }
    }
    // Write rate, scaled like the read rate.
    if (storage_ && has(n, "Write Rate")) {
        if (disk1) {
            s_.disk1name.assign(node_name);
            scale_rate(v, s_.disk1write, s_.disk1writeunit);
        }
        if (disk2) {
            s_.disk2name.assign(node_name);
            scale_rate(v, s_.disk2write, s_.disk2writeunit);
        }
    }
    // 2 free space
    if (storage_ && has(n, "Space")) {
        if (disk1) {
            s_.disk1name.assign(node_name);
            // The reading is taken as percent used: 37.5 leaves 62.5, stored as 62. An empty
            // reading is passed on as empty so that truncated() reports it.
            s_.disk1free = truncated(sensor, v ? std::optional(100.0 - *v) : std::nullopt);
        }
        if (disk2) {
            s_.disk2name.assign(node_name);
            s_.disk2free = truncated(sensor, v ? std::optional(100.0 - *v) : std::nullopt);
        }
    }
    // 3 core load
    if (cpu_ && has(n, "Core") && type() == "Load") {
        // Cores beyond the table are counted but not stored.
        if (w_.load_core < s_.core_data.size()) {
            s_.core_data[w_.load_core].load = truncated(sensor, v);
        }
        ++w_.load_core;
    }
    // 4 core clock
    if (cpu_ && has(n, "Core") && type() == "Clock") {
        if (w_.clock_core < s_.core_data.size()) {
            // Stored as it came, so a sensor without a reading empties the slot instead of leaving
            // an old clock there.
            s_.core_data[w_.clock_core].freq = v;
        }
        ++w_.clock_core;
    }
    // 5 core temperature
    if (cpu_ && has(n, "Core") && !has(n, "Package") && !has(n, "Average") && !has(n, "Max") &&
        type() == "Temperature") {
        if (w_.temp_core < s_.core_data.size()) {
            s_.core_data[w_.temp_core].temp = v;
        }
        ++w_.temp_core;
    }
    // 6 CPU clock: every clock of the CPU node; no reading counts as 0.
    if (cpu_ && type() == "Clock") {
        if (v && std::isfinite(*v)) {
            w_.clock_sum += *v;
        }
        // Counted even without a reading, which pulls the average down: 4000, 4200 and an empty
        // one give 8200 / 3, stored as 2733.
        ++w_.clock_count;
    }
    // 7 GPU load
    if (gpu_ && has(n, "Core") && type() == "Load" && above_zero(v)) {
        // Converted before anything is stored, so an infinite reading fails here and leaves both
        // the snapshot value and the slot unchanged.
        const std::int64_t load = truncated(sensor, v);
        s_.backup_gpuload = load;
        // at() throws std::out_of_range when the slot tables were not made; the guard does not
        // catch that type, so the sweep ends.
        s_.gpu_data.at(w_.gpunum).load = load;
    }
    // 8 GPU temperature
    if (gpu_ && type() == "Temperature" && above_zero(v) && !has(n, "Memory") && !has(n, "Hot")) {
        s_.gpu_data.at(w_.gpunum).temp = truncated(sensor, v);
        // The slot takes the latest accepted reading, while this value keeps the highest over all
        // GPU nodes.
        if (*v > s_.backup_gputemp) {
            s_.backup_gputemp = *v;
        }
    }
    // 9 GPU clock: only the highest core clock of the sweep is kept.
    if (gpu_ && type() == "Clock" && has(n, "Core") && above_zero(v) && *v > s_.backup_gpuclock) {
        const std::int64_t freq = truncated(sensor, v);
        s_.backup_gpuclock = *v;
        s_.gpu_data.at(w_.gpunum).freq = freq;
    }
    // 10 CPU temperature
    if (cpu_ && (has(n, "Package") || has(n, "Core")) && !has(n, "Max") && !has(n, "CCD") &&
        type() == "Temperature" && above_zero(v)) {
        // Package and core readings weigh the same: 50, 60 and a package at 70 average to 60, with
        // 70 kept as the highest.
        w_.temp_sum += *v;
        ++w_.temp_count;
        if (*v > s_.backup_cputemp) {
            s_.backup_cputemp = *v;
        }
    }
    // 11 package temperature
    if (cpu_ && (has(n, "Package") || has(n, "Average")) && !has(n, "CCD") &&
        type() == "Temperature" && above_zero(v)) {
        s_.backup_cputemp_amd = truncated(sensor, v);
    }
    // 12 Intel 11th to 14th Gen: the package reading stands for the CPU.
    if (cpu_ && recent_intel_ && (has(n, "Package") || has(n, "Average")) &&
        type() == "Temperature" && above_zero(v)) {
        const std::int64_t package = truncated(sensor, v);
        s_.backup_cputemp_amd = package;
        // Must come after rule 10. A package at 71.8 first raises the highest to 71.8 and is then
        // replaced by 71; in the other order rule 10 would put 71.8 back. A hotter core read later
        // can still raise it.
        s_.backup_cputemp = static_cast<double>(package);
    }
}

}  // namespace

double fetch_temp(platform::Computer& handle, SensorSnapshot& snapshot, int disk1_offset,
                  int disk2_offset) {
    // A recording tree (the dump) learns when the sweep is over, also a failed one.
    struct Finish {
        platform::Computer& handle;
        ~Finish() {
            // Runs on return and while an exception unwinds, which is why sweep_finished is
            // noexcept. A tree that is no observer gives null and is passed over.
            if (auto* observer = dynamic_cast<SweepObserver*>(&handle)) {
                observer->sweep_finished();
            }
        }
    } finish{handle};
    return Sweep(snapshot, disk1_offset, disk2_offset).run(handle);
}

void note_missing_cpu_temperature(double result, const SensorSnapshot& snapshot,
                                  const platform::Computer& handle, bool& told) {
    // A reading above 0 would have raised backup_cputemp (or made the result).
    if (told || result != 0 || snapshot.backup_cputemp > 0) {
        return;
    }
    // The tree is asked again after later sweeps as long as its advice is empty, since `told` is
    // set only once something was printed.
    const std::string advice = handle.missing_cpu_temperature_advice();
    if (!advice.empty()) {
        console_line(advice);
        told = true;
    }
}

// Returns a string of its own, so the result does not depend on the thread's buffers that the next
// name overwrites.
std::string gpu_slot_name(std::string_view node_name) {
    std::string name;
    write_gpu_slot_name(node_name, name);
    return name;
}

}  // namespace vorlo::agent
