#pragma once
// The process's local time zone, set for a test where the system lets a
// process choose its own.
#include <optional>
#include <string>

namespace vorlo::testing {

// Sets the local time zone to a POSIX rule such as "XYZ-5" (five hours east of
// UTC) while the object lives. On Windows the zone is the user's setting,
// shared by every process, and stays as it is: active() is false there.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const std::string& rule);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    bool active() const { return active_; }

  private:
    bool active_ = false;
    std::optional<std::string> saved_;
};

}  // namespace vorlo::testing
