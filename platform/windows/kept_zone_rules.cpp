/*
 * Serves one kept set of zone rules, calling the reader again after a failure, a year change or a
 * minute.
 */
#include "platform/windows/kept_zone_rules.hpp"

namespace vorlo::platform::windows_os {

const TIME_ZONE_INFORMATION* KeptZoneRules::get(WORD year, bool stale) {
    const ULONGLONG now = tick_();
    if (!have_ || stale || year != year_ || now - read_at_ >= kKeepMs) {
        have_ = read_(year, rules_);
        year_ = year;
        read_at_ = now;
    }
    return have_ ? &rules_ : nullptr;
}

}  // namespace vorlo::platform::windows_os
