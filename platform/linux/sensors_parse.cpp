// Parsers of the sensor tree: each takes a file's text.
#include <charconv>

#include "common/text.hpp"
#include "platform/linux/sensors_linux.hpp"

namespace vorlo::platform::linux_sensors {

namespace {

// Splits off the next line (without its line feed).
std::string_view next_line(std::string_view& text) {
    // When no line feed is left, find gives npos, so substr takes the whole rest and the code
    // below empties the text. A last line without a line feed is therefore still returned, and
    // loops that run until the text is empty end.
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Splits off the next field separated by spaces or tabs; empty at the end.
// A plain scan: these files are parsed in every cycle, and a search for a set
// of characters costs a library call per character.
std::string_view next_field(std::string_view& text) {
    std::size_t start = 0;
    while (start < text.size() && is_blank(text[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < text.size() && !is_blank(text[end])) {
        ++end;
    }
    const std::string_view field = text.substr(start, end - start);
    text.remove_prefix(end);
    return field;
}

// Succeeds only when the whole text is the number: from_chars skips no blanks and takes no "0x"
// prefix. On "12x" it returns false although `value` has already become 12, so callers must go by
// the result.
template <typename T>
bool parse_number(std::string_view text, T& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Reading stops at the first missing or unreadable field and the later ones count as zero, so a
// shorter line still works. For "100 0 50 800 50" the total is 1000, idle plus iowait is 850 and
// busy is 150.
CpuTimes times_of(std::string_view fields) {
    // user nice system idle iowait irq softirq steal (guest time is in user)
    std::uint64_t values[8] = {};
    for (auto& v : values) {
        const std::string_view f = next_field(fields);
        if (f.empty() || !parse_number(f, v)) {
            break;
        }
    }
    CpuTimes t;
    for (const auto v : values) {
        t.total += v;
    }
    const std::uint64_t idle = values[3] + values[4];
    t.busy = t.total >= idle ? t.total - idle : 0;
    return t;
}

}  // namespace

// The caller sizes `per_cpu`, which is never grown here. A CPU without a line keeps the value its
// slot had before, and `all` is written only when the result is true.
bool parse_cpu_table(std::string_view stat, CpuTimes& all, std::vector<CpuTimes>& per_cpu) {
    bool found = false;
    while (!stat.empty()) {
        std::string_view line = next_line(stat);
        if (!line.starts_with("cpu")) {
            if (found) {
                break;  // the cpu lines come together, first in the file
            }
            continue;
        }
        const std::string_view label = next_field(line);
        if (label == "cpu") {
            all = times_of(line);
            found = true;
            continue;
        }
        std::size_t index = 0;
        // "cpu3" gives index 3; a CPU beyond the end of the vector is dropped.
        if (parse_number(label.substr(3), index) && index < per_cpu.size()) {
            per_cpu[index] = times_of(line);
        }
    }
    return found;
}

std::string parse_cpu_model(std::string_view cpuinfo) {
    while (!cpuinfo.empty()) {
        const std::string_view line = next_line(cpuinfo);
        if (line.starts_with("model name")) {
            const auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                return std::string(trim(line.substr(colon + 1)));
            }
        }
    }
    return {};
}

std::optional<DiskSectors> parse_disk_sectors(std::string_view diskstats, std::string_view device) {
    while (!diskstats.empty()) {
        std::string_view line = next_line(diskstats);
        next_field(line);  // major
        next_field(line);  // minor
        // The whole name must match, so "sda" does not pick up "sda1". Reading the name also
        // leaves `line` at the first counter.
        if (next_field(line) != device) {
            continue;
        }
        // Counted after the name, f[2] is sectors read and f[6] sectors written: "8 0 sda 90 5
        // 2000 30 40 2 800" gives 2000 and 800. A line with fewer than seven counters yields
        // nothing, since an empty field does not parse.
        std::uint64_t f[7] = {};
        for (auto& v : f) {
            if (!parse_number(next_field(line), v)) {
                return std::nullopt;
            }
        }
        return DiskSectors{f[2], f[6]};
    }
    return std::nullopt;
}

// An exact device and revision match wins at once; otherwise the first non-empty name listed for
// the device is the fallback, and an unknown device gives an empty string.
std::string parse_amdgpu_name(std::string_view ids, unsigned device, unsigned revision) {
    std::string by_device;
    while (!ids.empty()) {
        const std::string_view line = next_line(ids);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // DEVICE,\tREVISION,\tNAME
        const auto c1 = line.find(',');
        const auto c2 = c1 == std::string_view::npos ? c1 : line.find(',', c1 + 1);
        if (c2 == std::string_view::npos) {
            continue;
        }
        unsigned d = 0;
        unsigned r = 0;
        // Both ids are hex and need trimming because from_chars accepts no leading blanks. In
        // "73BF,\tC1,\tName" the commas are at 4 and 8, so the revision is cut from "\tC1".
        if (!parse_number(trim(line.substr(0, c1)), d, 16) ||
            !parse_number(trim(line.substr(c1 + 1, c2 - c1 - 1)), r, 16) || d != device) {
            continue;
        }
        const std::string_view name = trim(line.substr(c2 + 1));
        if (r == revision) {
            return std::string(name);
        }
        if (by_device.empty()) {
            by_device = name;
        }
    }
    return by_device;
}

// Vendors start in the first column, their devices follow after one tab, and subsystems after two.
// `in_vendor` carries the vendor match down to the device lines.
std::string parse_pci_name(std::string_view ids, unsigned vendor, unsigned device) {
    bool in_vendor = false;
    while (!ids.empty()) {
        const std::string_view line = next_line(ids);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() != '\t') {
            unsigned v = 0;
            // Each unindented line decides anew, so the next vendor ends the block. So does a
            // class line such as "C 03", whose four characters are not all hex digits.
            in_vendor = line.size() > 4 && parse_number(line.substr(0, 4), v, 16) && v == vendor;
            continue;
        }
        // Six characters at least keep both substr calls below in range; a second tab marks a
        // subsystem, whose id must not be taken for a device.
        if (!in_vendor || line.size() < 6 || line[1] == '\t') {
            continue;
        }
        unsigned d = 0;
        if (parse_number(line.substr(1, 4), d, 16) && d == device) {
            return std::string(trim(line.substr(5)));
        }
    }
    return {};
}

void unescape_mount_point(std::string_view field, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // A first digit of 0 to 3 keeps the value within one byte (\377 is 255). "\040" becomes
        // 32, a space; a backslash without three octal digits after it is copied as it stands.
        if (c == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            unsigned v = 0;
            if (parse_number(field.substr(i + 1, 3), v, 8)) {
                out.push_back(static_cast<char>(v));
                i += 3;
                continue;
            }
        }
        out.push_back(c);
    }
}

}  // namespace vorlo::platform::linux_sensors
