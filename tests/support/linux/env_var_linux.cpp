/*
 * Changes the process environment through the C library and turns a failure into an exception that
 * carries the errno text.
 */
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/env_var.hpp"

namespace vorlo::testing {

void set_env(const std::string& name, const std::string& value) {
    // The 1 makes setenv replace an existing value; with 0 it would keep the old one and still
    // report success.
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
        throw std::runtime_error("setenv " + name + ": " + std::strerror(errno));
    }
}

void unset_env(const std::string& name) {
    // Removing a variable that is not set counts as success.
    if (::unsetenv(name.c_str()) != 0) {
        throw std::runtime_error("unsetenv " + name + ": " + std::strerror(errno));
    }
}

}  // namespace vorlo::testing
