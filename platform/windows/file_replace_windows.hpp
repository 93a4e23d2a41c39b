#pragma once
// The retry rule of file replacement on Windows, declared here so that tests
// drive it with scripted failures and their own clock.
#include <functional>

namespace vorlo::platform::windows_os {

// How long a replacement keeps trying while another program (typically a
// virus scanner that opened the fresh file) is in the way, in seconds.
inline constexpr double kReplaceRetryWindow = 0.5;

// Whether a failed placement may succeed when tried again a moment later:
// a sharing violation, "unable to remove replaced" (both files keep their
// names) and "unable to move replacement" (the old file is gone and the new
// one is still beside it: the next try moves it into place).
bool replace_error_passes(unsigned long error);

// Runs `place` (one try: 0, or the system error) until it succeeds, fails
// for good, or kReplaceRetryWindow seconds have passed since the first try,
// pausing a little longer after each failure (`sleep` takes seconds, `now`
// gives a monotonic clock's seconds). True when a try succeeded.
bool place_with_retries(const std::function<unsigned long()>& place,
                        const std::function<double()>& now,
                        const std::function<void(double)>& sleep);

}  // namespace vorlo::platform::windows_os
