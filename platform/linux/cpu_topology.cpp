/*
 * Counts logical CPUs from the kernel's online list, then physical cores by collecting the
 * distinct package and core ids of those CPUs. The list is read first because it names the
 * topology folders to visit. The root prefix applies to the sysfs paths alone, so the sysconf
 * fallback describes the running machine whatever root is.
 */
#include "platform/linux/cpu_topology.hpp"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "platform/linux/proc_text.hpp"

namespace vorlo::platform::linux_os {

namespace {

std::optional<std::string> slurp(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::int64_t> read_number(const std::string& path) {
    const auto text = slurp(path);
    return text ? parse_integer(*text) : std::nullopt;
}

}  // namespace

CoreCounts read_core_counts(const std::string& root) {
    const std::string cpu_dir = root + "/sys/devices/system/cpu/";
    CoreCounts counts;
    std::vector<int> online;
    if (const auto list = slurp(cpu_dir + "online")) {
        try {
            online = parse_cpu_list(*list);
        } catch (const std::exception&) {
            // A list that does not parse is handled like a missing one and leads to the same
            // fallback.
            online.clear();
        }
    }
    if (online.empty()) {
        const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        counts.logical = n > 0 ? static_cast<int>(n) : 1;
        return counts;  // without the list the topology cannot be matched
    }
    counts.logical = static_cast<int>(online.size());
    std::set<std::pair<std::int64_t, std::int64_t>> cores;
    for (int cpu : online) {
        const std::string topo = cpu_dir + "cpu" + std::to_string(cpu) + "/topology/";
        const auto package = read_number(topo + "physical_package_id");
        const auto core = read_number(topo + "core_id");
        if (!package || !core) {
            return counts;
        }
        // Core ids may repeat across packages, so the pair is the key. Two CPUs that both read (0,
        // 0) are threads of one core and add one entry.
        cores.emplace(*package, *core);
    }
    counts.physical = static_cast<int>(cores.size());
    return counts;
}

}  // namespace vorlo::platform::linux_os
