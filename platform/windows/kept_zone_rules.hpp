#pragma once
// The time zone's rules for a year, kept between calendar readings.
//
// Reading them is dear: Windows reads the zone's keys from the registry, wine
// also loads the zone's names from tzres.dll (about 0.2 ms of CPU in the
// program and as much again in wineserver, twice per monitor cycle). The
// calendar keeps them and reads them again for another year, when the caller
// finds them stale (they no longer give the system's current offset: the
// user changed the zone), and at least once a minute.
#include <windows.h>

#include <functional>

namespace vorlo::platform::windows_os {

class KeptZoneRules {
  public:
    // The system's rules for a year; false when it has none.
    using Read = std::function<bool(WORD year, TIME_ZONE_INFORMATION& out)>;
    // Milliseconds on a monotonic clock.
    using TickMs = std::function<ULONGLONG()>;
    static constexpr ULONGLONG kKeepMs = 60'000;

    KeptZoneRules(Read read, TickMs tick) : read_(std::move(read)), tick_(std::move(tick)) {}

    // The rules for `year`, read again when `stale`; nullptr when the system
    // has none (not kept: the next call asks again).
    const TIME_ZONE_INFORMATION* get(WORD year, bool stale = false);

  private:
    Read read_;
    TickMs tick_;
    bool have_ = false;
    WORD year_ = 0;
    ULONGLONG read_at_ = 0;
    TIME_ZONE_INFORMATION rules_{};
};

}  // namespace vorlo::platform::windows_os
