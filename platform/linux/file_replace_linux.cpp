#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/file_replace.hpp"
#include "platform/settings_file.hpp"

namespace vorlo::platform {

namespace {

bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// As many links as the system itself follows in one path.
constexpr int kMaxLinkHops = 40;

// The file that saving to `path` must replace: `path` itself, or the end of
// the chain of symbolic links that starts there (which need not exist yet).
// Nothing for a loop or a link that cannot be read.
std::optional<std::filesystem::path> link_target(std::filesystem::path path) {
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            return errno == ENOENT ? std::optional(path) : std::nullopt;
        }
        if (!S_ISLNK(st.st_mode)) {
            return path;
        }
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
            return std::nullopt;  // gone or changed while being read
        }
        target.resize(static_cast<std::size_t>(n));
        const std::filesystem::path next(target);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return std::nullopt;
}

}  // namespace

bool replace_file(const std::filesystem::path& path, std::string_view content) {
    const auto target = link_target(path);
    if (!target) {
        return false;
    }
    mode_t mode = 0644;
    std::optional<struct stat> old;
    struct stat st {};
    if (::stat(target->c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || settings_file_read_only(*target)) {
            return false;
        }
        mode = st.st_mode & 07777;
        old = st;
    } else if (errno != ENOENT) {
        return false;
    }
    const std::filesystem::path folder =
        target->has_parent_path() ? target->parent_path() : std::filesystem::path(".");
    std::string name = ".";
    name += target->filename().string();
    name += ".XXXXXX";
    std::string temp = (folder / name).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    // The owner first: changing it clears set-id bits that fchmod then restores.
    // Only root can give a file away; elsewhere the attempt fails harmlessly.
    if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
        (void)::fchown(fd, old->st_uid, old->st_gid);
    }
    const bool written = ::fchmod(fd, mode) == 0 && write_all(fd, content) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), target->c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable; a failure here leaves a complete file.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace vorlo::platform
