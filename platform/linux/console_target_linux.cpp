/*
 * Judges standard output by its descriptor, keeps descriptors 1 and 2 occupied, and ends the
 * process. A closed output and one on /dev/null both count as none, so stdout_target answers the
 * same before and after a closed stream is filled.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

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
    // Device numbers are compared, so another node for the null device is recognised too.
    if (S_ISCHR(out.st_mode) && stat("/dev/null", &null_device) == 0 &&
        S_ISCHR(null_device.st_mode) && out.st_rdev == null_device.st_rdev) {
        return ConsoleTarget::none;
    }
    // Pipes, files, sockets (a session's journal) and other devices keep what
    // is written to them.
    return ConsoleTarget::pipe_or_file;
}

void fill_closed_standard_streams() {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) == -1) {
            // open() takes the lowest free number: the closed one.
            const int null_device = open("/dev/null", O_WRONLY);
            // With standard input closed as well, open gives 0, which must be moved to fd.
            if (null_device >= 0 && null_device != fd) {
                dup2(null_device, fd);
                close(null_device);
            }
        }
    }
}

bool console_less_program() {
    return false;
}

void prepare_console() {}

void tell_user(const std::string& title, const std::string& text) {
    const std::string line = title + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void end_process_now(int status) {
    // _Exit runs no destructors or exit handlers, so buffered output has to be flushed first.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace vorlo::platform
