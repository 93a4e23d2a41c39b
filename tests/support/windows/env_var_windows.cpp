#include <stdlib.h>

#include <stdexcept>

#include "tests/support/env_var.hpp"

namespace vorlo::testing {

// _putenv_s changes the copy of the environment that getenv reads
// (SetEnvironmentVariable alone would not). An empty value removes the variable.
void set_env(const std::string& name, const std::string& value) {
    if (::_putenv_s(name.c_str(), value.c_str()) != 0) {
        throw std::runtime_error("_putenv_s " + name + " failed");
    }
}

void unset_env(const std::string& name) {
    set_env(name, "");
}

}  // namespace vorlo::testing
