#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/user_folders.hpp"

namespace vorlo::platform {

namespace {

std::filesystem::path home() {
    const char* value = std::getenv("HOME");
    if (value != nullptr && value[0] != '\0') {
        return value;
    }
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

// A base folder variable counts only with an absolute path; otherwise the
// fallback under the home folder applies.
std::filesystem::path base(const char* variable, const char* under_home) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    return home() / under_home;
}

}  // namespace

std::filesystem::path user_settings_folder() {
    return base("XDG_CONFIG_HOME", ".config") / "vorlo";
}

std::filesystem::path user_state_folder() {
    return base("XDG_STATE_HOME", ".local/state") / "vorlo";
}

}  // namespace vorlo::platform
