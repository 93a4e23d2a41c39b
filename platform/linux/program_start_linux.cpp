/*
 * Finds the path of the running program and starts others, either in place of this process or as a
 * child that is waited for. Failures come back as text or as -1 with a message built from errno.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/program_start.hpp"

namespace vorlo::platform {

std::filesystem::path own_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // A link that cannot be read gives an empty path, not an exception.
    return error ? std::filesystem::path() : path;
}

std::string run_in_folder(const std::filesystem::path& program,
                          const std::filesystem::path& folder) {
    if (chdir(folder.c_str()) != 0) {
        return "cannot enter " + folder.string() + ": " + std::strerror(errno);
    }
    const std::string name = program.filename().string();
    char* const argv[] = {const_cast<char*>(name.c_str()), nullptr};
    // execv returns only on failure, so the next line is the error path; the folder has already
    // changed by then.
    execv(program.c_str(), argv);
    return "cannot start " + program.string() + ": " + std::strerror(errno);
}

int run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& folder, std::string& error) {
    // Everything the child needs is made before fork: it only changes folder and execs.
    const std::string name = program.filename().string();
    // The pointers refer to `name` and `arguments`, which must stay alive and unchanged until the
    // exec.
    std::vector<char*> argv{const_cast<char*>(name.c_str())};
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("cannot start ") + program.string() + ": " + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        // On failure the child leaves through _exit, which runs no exit handlers and does not
        // flush stdio buffers copied from the parent.
        if (::chdir(folder.c_str()) == 0) {
            ::execv(program.c_str(), argv.data());
        }
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal that interrupts the wait only repeats it.
        if (errno != EINTR) {
            error =
                std::string("cannot wait for ") + program.string() + ": " + std::strerror(errno);
            return -1;
        }
    }
    // 127 is what the child reports when chdir or execv failed, so it is read as not started.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 127) {
        return WEXITSTATUS(status);
    }
    error = program.string() + (WIFEXITED(status) ? " could not be started in " + folder.string()
                                                  : " ended abnormally");
    return -1;
}

}  // namespace vorlo::platform
