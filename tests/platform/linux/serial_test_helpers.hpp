/*
 * Lets the serial tests compare and print port records, and gives them a scratch folder that lives
 * as long as its object. The two functions sit in PortInfo's own namespace, where the test
 * framework finds them by argument lookup, also for ports inside a vector.
 */
#pragma once
// Helpers shared by the serial layer's tests.
#include <stdlib.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/serial_port.hpp"

namespace vorlo::platform {

// Leaves out the USB ids and the driver, so a test that cares about those has to compare them
// itself.
inline bool operator==(const PortInfo& a, const PortInfo& b) {
    return a.name == b.name && a.description == b.description;
}
inline void PrintTo(const PortInfo& p, std::ostream* os) {
    *os << p.name << "|" << p.description;
}

}  // namespace vorlo::platform

namespace vorlo::testing {

// A fresh folder (mkdtemp under $TMPDIR, else /tmp), removed with its contents.
class ScratchDir {
  public:
    ScratchDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/vorlo-serial-XXXXXX";
        // mkdtemp() replaces the six X in place, so from here on the pattern holds the real path.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed for " + pattern);
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        // The overload with an error code does not throw on a file system error, which a
        // destructor must not let out.
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace vorlo::testing
