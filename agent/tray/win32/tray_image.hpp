#pragma once
// The tray icon's image on Windows: an .ico file at the size the shell wants
// (its frame of that size, else the next larger one scaled down), or the
// built-in badge drawn at that size.
#include <windows.h>

#include <string>

namespace vorlo::agent::tray {

// The icon read from `path` at `size` pixels (0: the system's small-icon
// size); nullptr with `reason` set when it cannot be read.
HICON load_tray_image(const std::string& path, std::string& reason, int size = 0);

// Which frame of an .ico to draw at `size` pixels: the smallest that is at
// least that large (the most colours among equals), else the largest. The
// frames' widths in file order (0 stands for 256); -1 when there is none.
struct IcoFrame {
    int width;
    int bits;
};
int choose_ico_frame(const IcoFrame* frames, int count, int size);

// The image used when the file cannot be read: a blue badge with a white V.
HICON builtin_tray_image(int size = 32);

}  // namespace vorlo::agent::tray
