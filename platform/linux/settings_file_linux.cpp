#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/settings_file.hpp"

namespace vorlo::platform {

namespace {

std::string reason_of(int error) {
    return std::error_code(error, std::generic_category()).message();
}

SettingsFile unusable(std::string reason) {
    SettingsFile file;
    file.status = SettingsFile::Status::Unusable;
    file.reason = std::move(reason);
    return file;
}

// Why a file of this kind is not read; nothing for a regular file.
std::optional<std::string> kind_refused(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
        return "is a directory";
    }
    if (!S_ISREG(st.st_mode)) {
        return "is not a regular file";
    }
    return std::nullopt;
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

SettingsFile read_settings_file(const std::filesystem::path& path, std::size_t limit) {
    // What is no regular file is refused before it is opened: opening a
    // serial device can reset the board behind it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return unusable(reason_of(errno));
    }
    if (auto refused = kind_refused(st)) {
        return unusable(*refused);
    }
    // Something else may take the name in between. O_NONBLOCK: opening a FIFO
    // returns at once instead of waiting for a writer; O_NOCTTY: a terminal
    // never becomes ours. Both are harmless for a regular file.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return {};
        }
        return unusable(reason_of(errno));
    }
    if (::fstat(fd.get(), &st) != 0) {
        return unusable(reason_of(errno));
    }
    if (auto refused = kind_refused(st)) {
        return unusable(*refused);
    }
    SettingsFile file;
    file.status = SettingsFile::Status::Read;
    // One byte beyond the limit tells a file of exactly `limit` bytes from a longer one.
    const std::size_t want = limit + 1;
    file.text.resize(std::min<std::size_t>(want, 64 * 1024));
    std::size_t have = 0;
    while (have < want) {
        if (have == file.text.size()) {
            file.text.resize(std::min(want, file.text.size() * 2));
        }
        const ssize_t n = ::read(fd.get(), file.text.data() + have, file.text.size() - have);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return unusable(reason_of(errno));
        }
        if (n == 0) {
            break;
        }
        have += static_cast<std::size_t>(n);
    }
    if (have > limit) {
        file.cut = true;
        file.reason = "is longer than " + std::to_string(limit) + " bytes";
        have = limit;
    }
    file.text.resize(have);
    return file;
}

bool settings_file_read_only(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // No write bit at all is the user's own choice, also when root could write anyway.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return true;
    }
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        return errno == EACCES || errno == EROFS;
    }
    return false;
}

}  // namespace vorlo::platform
