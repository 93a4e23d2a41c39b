#pragma once
// The folders a desktop session gives the programs for the user's own files.
// Neither is created here.
#include <filesystem>

namespace vorlo::platform {

// Settings the user keeps: on Linux ${XDG_CONFIG_HOME:-~/.config}/vorlo, on
// Windows %APPDATA%\Vorlo.
std::filesystem::path user_settings_folder();
// Files the programs keep for the user between runs, such as logs: on Linux
// ${XDG_STATE_HOME:-~/.local/state}/vorlo, on Windows %LOCALAPPDATA%\Vorlo.
std::filesystem::path user_state_folder();

}  // namespace vorlo::platform
