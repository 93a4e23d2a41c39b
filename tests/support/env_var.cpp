/*
 * Reads environment variables and changes one for the lifetime of an object.
 */
#include "tests/support/env_var.hpp"

#include <cstdlib>

namespace vorlo::testing {

std::optional<std::string> get_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// saved_ reads name_, not the moved-from parameter, so name_ must stay declared first.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), saved_(get_env(name_)) {
    if (value) {
        set_env(name_, *value);
    } else {
        unset_env(name_);
    }
}

ScopedEnv::~ScopedEnv() {
    try {
        // An unset variable is removed again, not left empty.
        if (saved_) {
            set_env(name_, *saved_);
        } else {
            unset_env(name_);
        }
    } catch (...) {
        // A destructor must not throw; the variable keeps the test's value.
    }
}

}  // namespace vorlo::testing
