#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/program_start.hpp"

namespace vorlo::platform {

std::filesystem::path own_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::string run_in_folder(const std::filesystem::path& program,
                          const std::filesystem::path& folder) {
    if (chdir(folder.c_str()) != 0) {
        return "cannot enter " + folder.string() + ": " + std::strerror(errno);
    }
    const std::string name = program.filename().string();
    char* const argv[] = {const_cast<char*>(name.c_str()), nullptr};
    execv(program.c_str(), argv);
    return "cannot start " + program.string() + ": " + std::strerror(errno);
}

}  // namespace vorlo::platform
