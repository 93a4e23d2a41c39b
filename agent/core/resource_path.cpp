/*
 * Works out the resource folder afresh on each call, so a changed working directory shows in the
 * next path.
 */
#include "agent/core/resource_path.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vorlo::agent {

std::string resource_directory() {
    if (const char* dir = std::getenv("_MEIPASS2")) {
        return dir;
    }
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    // An unreadable working directory gives ".", which keeps names relative.
    return ec ? std::string(".") : cwd.string();
}

std::string resource_path(std::string_view relative) {
    // An empty directory leaves `relative` as it is.
    return (std::filesystem::path(resource_directory()) / std::filesystem::path(relative)).string();
}

}  // namespace vorlo::agent
