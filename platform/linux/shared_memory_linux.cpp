// Named sections are POSIX shared-memory objects (/dev/shm/NAME). A view
// reads the object with pread rather than mapping it: the probe reads a few
// hundred bytes scattered over megabytes, and each page fault of a mapping
// costs far more than a read.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/shared_memory.hpp"

namespace vorlo::platform {

namespace {

class FileView final : public SharedView {
  public:
    FileView(int fd, std::size_t size, const std::string& name)
        : fd_(fd), size_(size), name_(name) {}
    ~FileView() override { ::close(fd_); }
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    std::size_t size() const override { return size_; }

    void read(std::size_t offset, std::span<std::uint8_t> out) const override {
        if (offset > size_ || out.size() > size_ - offset) {
            throw std::out_of_range("read past the end of the view of " + name_);
        }
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                throw std::system_error(errno, std::generic_category(), "cannot read " + name_);
            }
            if (n == 0) {
                throw std::runtime_error(name_ + " shrank while it was read");
            }
            done += static_cast<std::size_t>(n);
        }
    }

  private:
    int fd_;
    std::size_t size_;
    const std::string& name_;
};

class PosixSharedMemory final : public SharedMemory {
  public:
    explicit PosixSharedMemory(std::string name) : name_(std::move(name)) {}

    std::unique_ptr<SharedView> map(std::size_t size) override {
        // Opened read-only and never created: a missing object means the
        // publisher is not running.
        const int fd = ::shm_open(name_.c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (fd < 0) {
            if (errno == ENOENT) {
                return nullptr;
            }
            throw std::system_error(errno, std::generic_category(), "cannot open " + name_);
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            throw std::system_error(err, std::generic_category(), "cannot stat " + name_);
        }
        // Bytes past the end of the object do not exist, so the view never
        // reaches beyond it.
        const auto have = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
        return std::make_unique<FileView>(fd, std::min(size, have), name_);
    }

  private:
    std::string name_;
};

}  // namespace

std::unique_ptr<SharedMemory> make_shared_memory(const std::string& name) {
    return std::make_unique<PosixSharedMemory>(name);
}

}  // namespace vorlo::platform
