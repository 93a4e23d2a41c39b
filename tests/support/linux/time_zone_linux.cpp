/*
 * Sets TZ and calls tzset so that the C library takes up the new rule. The destructor puts back
 * the old value, or removes TZ if there was none.
 */
#include <time.h>

#include "tests/support/env_var.hpp"
#include "tests/support/time_zone.hpp"

namespace vorlo::testing {

ScopedTimeZone::ScopedTimeZone(const std::string& rule) : active_(true), saved_(get_env("TZ")) {
    set_env("TZ", rule);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    // set_env() and unset_env() can throw, which must not leave a destructor.
    try {
        if (saved_) {
            set_env("TZ", *saved_);
        } else {
            unset_env("TZ");
        }
    } catch (...) {
    }
    ::tzset();
}

}  // namespace vorlo::testing
