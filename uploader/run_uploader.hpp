#pragma once
// cfgpush from start to end, the same on every system: the fixed port, the
// banner, discovery, the window (made by `make_window`), the settings, the
// frame, the ports, the upload worker and the window's loop. Returns the
// program's exit status (exit_status.hpp); a window closed while the worker
// still waits for the device ends the process at once.
#include "uploader/upload_window.hpp"

namespace vorlo::uploader {

// `argc` and `argv` are the program's own: --help and --version are answered,
// any other argument is an error (exit_status.hpp has no say in those).
int run_uploader(int argc, char** argv, const MakeUploadWindow& make_window);

}  // namespace vorlo::uploader
