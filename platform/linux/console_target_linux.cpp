#include <sys/stat.h>
#include <unistd.h>

#include "platform/console_target.hpp"

namespace vorlo::platform {

ConsoleTarget stdout_target() {
    struct stat out {};
    if (fstat(STDOUT_FILENO, &out) != 0) {
        return ConsoleTarget::none;  // closed
    }
    if (isatty(STDOUT_FILENO) != 0) {
        return ConsoleTarget::terminal;
    }
    struct stat null_device {};
    if (S_ISCHR(out.st_mode) && stat("/dev/null", &null_device) == 0 &&
        S_ISCHR(null_device.st_mode) && out.st_rdev == null_device.st_rdev) {
        return ConsoleTarget::none;
    }
    // Pipes, files, sockets (a session's journal) and other devices keep what
    // is written to them.
    return ConsoleTarget::pipe_or_file;
}

}  // namespace vorlo::platform
