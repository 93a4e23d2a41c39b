#pragma once
// The tray icon's image on Windows: an .ico file at the small-icon size of
// the system, or the built-in badge.
#include <windows.h>

#include <string>

namespace vorlo::agent::tray {

// The icon read from `path`; nullptr with `reason` set when it cannot be read.
HICON load_tray_image(const std::string& path, std::string& reason);

// The image used when the file cannot be read: a blue badge with a white V.
HICON builtin_tray_image();

}  // namespace vorlo::agent::tray
