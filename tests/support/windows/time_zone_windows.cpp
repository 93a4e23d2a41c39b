#include "tests/support/time_zone.hpp"

namespace vorlo::testing {

// The calendar of the Windows platform layer follows the system's zone rules,
// not TZ, and a process cannot choose its own zone: nothing to set.
ScopedTimeZone::ScopedTimeZone(const std::string&) {}

ScopedTimeZone::~ScopedTimeZone() = default;

}  // namespace vorlo::testing
