// procfs and sysfs counter texts: every parser takes any bytes and either
// gives its values or throws the runtime_error it documents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/linux/proc_text.hpp"

namespace linux_os = vorlo::platform::linux_os;

// Only runtime_error is caught, so an exception of another type escapes and ends the run, as abort
// does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const linux_os::CpuTimes times = linux_os::parse_proc_stat(text);
        const linux_os::CpuTimes zero;
        // Using the same two samples in both orders covers counters that rise and counters that
        // fall.
        if (const auto busy = linux_os::cpu_busy_percent(zero, times)) {
            // The negated form also catches NaN, for which both comparisons are false.
            if (!(*busy >= 0 && *busy <= 100)) {
                std::abort();
            }
        }
        if (const auto busy = linux_os::cpu_busy_percent(times, zero)) {
            if (!(*busy >= 0 && *busy <= 100)) {
                std::abort();
            }
        }
    } catch (const std::runtime_error&) {
    }
    // A separate try block lets this parser run even when the one above threw.
    try {
        (void)linux_os::parse_meminfo(text);
    } catch (const std::runtime_error&) {
    }
    std::vector<linux_os::NetDevLine> lines;
    linux_os::parse_net_dev(text, lines);
    // The second half may begin in the middle of a line; empty input stays valid, as the offset is
    // then 0.
    linux_os::parse_net_dev(text.substr(text.size() / 2), lines);  // storage reused
    try {
        (void)linux_os::parse_cpu_list(text);
    } catch (const std::runtime_error&) {
    }
    (void)linux_os::parse_integer(text);
    return 0;
}
