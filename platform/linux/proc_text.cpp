/*
 * Cuts kernel text into lines and numbers through string views that shrink from the front, so text
 * is copied only where a result stores a name. next_line and next_number advance the view they are
 * given, so the order of calls decides which field is read. parse_proc_stat yields running tick
 * totals, and cpu_busy_percent turns two of them into a load. A missing essential value throws,
 * while lines that do not fit are skipped.
 */
#include "platform/linux/proc_text.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace vorlo::platform::linux_os {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Takes the next line off `text` (without its line feed).
std::string_view next_line(std::string_view& text) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a line feed the view becomes empty, which ends the callers' loops; otherwise the
    // line feed goes too, so even an empty line makes progress.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// Reads the next unsigned number after white space; false at the end.
bool next_number(std::string_view& s, std::uint64_t& value) {
    while (!s.empty() && is_space(s.front())) {
        s.remove_prefix(1);
    }
    // from_chars refuses a minus sign for an unsigned type and reports overflow as an error, so
    // both end as false, with value left unchanged.
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{}) {
        return false;
    }
    s.remove_prefix(static_cast<std::size_t>(ptr - s.data()));
    return true;
}

}  // namespace

CpuTimes parse_proc_stat(std::string_view text) {
    while (!text.empty()) {
        std::string_view line = next_line(text);
        // The space after "cpu" keeps out the per-core lines such as "cpu0".
        if (!line.starts_with("cpu ")) {
            continue;
        }
        line.remove_prefix(4);
        // user nice system idle iowait irq softirq steal guest guest_nice
        std::uint64_t field[8] = {};
        for (int i = 0; i < 8; ++i) {
            // The first four fields are required; later ones may be missing and then count as 0.
            if (!next_number(line, field[i])) {
                if (i < 4) {
                    throw std::runtime_error("short cpu line in /proc/stat");
                }
                break;
            }
        }
        CpuTimes t;
        for (std::uint64_t v : field) {
            t.total += v;
        }
        // Fields 3 and 4 are idle and iowait. "cpu 100 0 50 800 50" gives total 1000 and busy 150.
        t.busy = t.total - field[3] - field[4];
        return t;
    }
    throw std::runtime_error("no cpu line in /proc/stat");
}

std::optional<double> cpu_busy_percent(const CpuTimes& before, const CpuTimes& after) {
    // Also keeps the unsigned subtraction below from wrapping and the division from meeting zero.
    if (after.total <= before.total) {
        return std::nullopt;
    }
    const double total = static_cast<double>(after.total - before.total);
    // Busy ticks that went backwards count as none instead of wrapping to a huge number. Total
    // 1000 to 1200 with busy 150 to 200 gives 25 percent.
    const double busy =
        after.busy >= before.busy ? static_cast<double>(after.busy - before.busy) : 0.0;
    return std::min(100.0, busy * 100.0 / total);
}

MemoryInfo parse_meminfo(std::string_view text) {
    std::optional<std::uint64_t> total, available;
    std::uint64_t free_kb = 0, buffers = 0, cached = 0;
    while (!text.empty()) {
        std::string_view line = next_line(text);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, colon);
        std::string_view rest = line.substr(colon + 1);
        std::uint64_t kb = 0;
        if (!next_number(rest, kb)) {
            continue;
        }
        if (key == "MemTotal") {
            total = kb;
        } else if (key == "MemAvailable") {
            available = kb;
        } else if (key == "MemFree") {
            free_kb = kb;
        } else if (key == "Buffers") {
            buffers = kb;
        } else if (key == "Cached") {
            cached = kb;
        }
        if (total && available) {
            break;  // both come first; the rest of the file is not needed
        }
    }
    if (!total) {
        throw std::runtime_error("no MemTotal in /proc/meminfo");
    }
    // A fallback field that was not found adds 0. The values are in kB, hence the factor 1024.
    const std::uint64_t avail_kb = available ? *available : free_kb + buffers + cached;
    return MemoryInfo{avail_kb * 1024, *total * 1024};
}

void parse_net_dev(std::string_view text, std::vector<NetDevLine>& out) {
    // Counts the entries filled so far; those already in `out` are overwritten, so their strings
    // keep their storage.
    std::size_t n = 0;
    while (!text.empty()) {
        const std::string_view line = next_line(text);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;  // the two header lines have no colon
        }
        const std::string_view name = trim(line.substr(0, colon));
        std::string_view rest = line.substr(colon + 1);
        // rx: bytes packets errs drop fifo frame compressed multicast; tx: bytes ...
        std::uint64_t field[9] = {};
        bool ok = !name.empty();
        // Nine numbers must parse, because the sent bytes are the ninth, after eight receive
        // fields.
        for (int i = 0; ok && i < 9; ++i) {
            ok = next_number(rest, field[i]);
        }
        if (!ok) {
            continue;
        }
        if (n == out.size()) {
            out.emplace_back();
        }
        out[n].name.assign(name);
        out[n].rx_bytes = field[0];
        out[n].tx_bytes = field[8];
        ++n;
    }
    // Drops entries left over from an earlier, longer table.
    out.resize(n);
}

std::vector<int> parse_cpu_list(std::string_view text) {
    std::vector<int> cpus;
    text = trim(text);
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        // A comma at the very end is accepted, since nothing is left to parse, but an empty item
        // between two commas fails below.
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
        const std::size_t dash = item.find('-');
        const auto first = parse_integer(item.substr(0, dash));
        const auto last =
            dash == std::string_view::npos ? first : parse_integer(item.substr(dash + 1));
        // The upper bound limits how far one range can grow the list and keeps each number within
        // int. "3-1" is refused, "5" is a range of one.
        if (!first || !last || *first < 0 || *last < *first || *last > 65535) {
            throw std::runtime_error("malformed CPU list");
        }
        for (std::int64_t c = *first; c <= *last; ++c) {
            cpus.push_back(static_cast<int>(c));
        }
    }
    return cpus;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    text = trim(text);
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must reach the end of the text, so "12a" gives nullopt; a leading minus is
    // accepted, a plus is not.
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace vorlo::platform::linux_os
