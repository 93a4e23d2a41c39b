// Named sections are POSIX shared-memory objects (/dev/shm/NAME).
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

class MappedView final : public SharedView {
  public:
    MappedView(void* base, std::size_t size) : base_(base), size_(size) {}
    ~MappedView() override {
        if (base_ != nullptr) {
            ::munmap(base_, size_);
        }
    }
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    std::span<const std::uint8_t> bytes() const override {
        return {static_cast<const std::uint8_t*>(base_), size_};
    }

  private:
    void* base_;
    std::size_t size_;
};

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

class PosixSharedMemory final : public SharedMemory {
  public:
    explicit PosixSharedMemory(std::string name) : name_(std::move(name)) {}

    std::unique_ptr<SharedView> map(std::size_t size) override {
        // Opened read-only and never created: a missing object means the
        // publisher is not running.
        const Fd fd(::shm_open(name_.c_str(), O_RDONLY | O_CLOEXEC, 0));
        if (fd.get() < 0) {
            if (errno == ENOENT) {
                return nullptr;
            }
            throw std::system_error(errno, std::generic_category(), "cannot open " + name_);
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot stat " + name_);
        }
        // Bytes past the end of the object cannot be read, so the view never
        // reaches beyond it.
        const std::size_t length =
            std::min(size, static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
        if (length == 0) {
            return std::make_unique<MappedView>(nullptr, 0);
        }
        void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd.get(), 0);
        if (base == MAP_FAILED) {
            throw std::system_error(errno, std::generic_category(), "cannot map " + name_);
        }
        return std::make_unique<MappedView>(base, length);
    }

  private:
    std::string name_;
};

}  // namespace

std::unique_ptr<SharedMemory> make_shared_memory(const std::string& name) {
    return std::make_unique<PosixSharedMemory>(name);
}

}  // namespace vorlo::platform
