#pragma once
// /proc/stat is read once per cycle: the sensor sweep's CPU node reads it for
// the per-core loads and offers the text here; the CPU load reader of the same
// cycle takes it instead of reading the file again. A text is taken at most
// once, only for the same path, and only within a second of its offer; else
// the reader reads the file itself.
#include <string>
#include <string_view>

namespace vorlo::platform::linux_os {

inline constexpr double kProcStatShareSeconds = 1.0;

void offer_proc_stat(const std::string& path, std::string_view text);

// Moves the offered text of `path` into `out` (its old buffer is kept for the
// next offer); false when none is waiting.
bool take_proc_stat(const std::string& path, std::string& out);

}  // namespace vorlo::platform::linux_os
