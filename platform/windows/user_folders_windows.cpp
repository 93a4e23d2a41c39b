/*
 * Builds the program's settings and state folders from the user's profile variables; it only forms
 * the paths and creates nothing.
 */
#include <windows.h>

#include <string>

#include "platform/user_folders.hpp"

namespace vorlo::platform {

namespace {

std::filesystem::path from_environment(const wchar_t* variable) {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetEnvironmentVariableW(variable, buffer, MAX_PATH + 1);
    // Zero means unset or empty. A value too long for the buffer returns the size it needs, above
    // MAX_PATH, and falls back too.
    if (length == 0 || length > MAX_PATH) {
        // No profile folder: the folder of the program's working directory.
        return std::filesystem::current_path() / L"Vorlo";
    }
    return std::filesystem::path(std::wstring(buffer, length)) / L"Vorlo";
}

}  // namespace

std::filesystem::path user_settings_folder() {
    return from_environment(L"APPDATA");
}

std::filesystem::path user_state_folder() {
    return from_environment(L"LOCALAPPDATA");
}

}  // namespace vorlo::platform
