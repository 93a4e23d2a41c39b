#include "platform/linux/proc_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vorlo::platform::linux_os {

ProcFile::ProcFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    }
    buffer_.resize(4096);
}

ProcFile::~ProcFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string_view ProcFile::read() {
    std::size_t used = 0;
    for (;;) {
        if (used == buffer_.size()) {
            buffer_.resize(buffer_.size() * 2);  // grows only for a longer file
        }
        const ssize_t n =
            ::pread(fd_, buffer_.data() + used, buffer_.size() - used, static_cast<off_t>(used));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "cannot read " + path_);
        }
        used += static_cast<std::size_t>(n);
        // procfs, sysfs and regular files fill a read as far as they have
        // bytes: a short read is the end of the file, no second call needed.
        if (used < buffer_.size()) {
            break;
        }
    }
    return std::string_view(buffer_.data(), used);
}

}  // namespace vorlo::platform::linux_os
