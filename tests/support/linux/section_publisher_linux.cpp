/*
 * Backs a section with a POSIX shared-memory object. create() must succeed before publish(), and
 * its descriptor also marks ownership: the destructor unlinks the name only when this object made
 * it. Readers open the object by name and see what was last written.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/section_publisher.hpp"

namespace vorlo::testing {

struct SectionPublisher::Handle {
    int fd = -1;
};

SectionPublisher::SectionPublisher(std::string name)
    : name_(std::move(name)), handle_(std::make_unique<Handle>()) {}

SectionPublisher::~SectionPublisher() {
    if (handle_->fd >= 0) {
        ::close(handle_->fd);
        ::shm_unlink(name_.c_str());
    }
}

bool SectionPublisher::create() {
    // O_EXCL makes the existence test and the creation one step, so a name in use fails and `fd`
    // stays negative.
    handle_->fd = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    return handle_->fd >= 0;
}

void SectionPublisher::publish(const std::vector<std::uint8_t>& bytes) {
    if (handle_->fd < 0) {
        throw std::runtime_error("publish before create: " + name_);
    }
    // The size is set first, so a shorter publish leaves no tail of the previous one. Writing at
    // offset 0 makes each publish start over.
    if (::ftruncate(handle_->fd, static_cast<off_t>(bytes.size())) != 0 ||
        ::pwrite(handle_->fd, bytes.data(), bytes.size(), 0) !=
            static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("cannot publish " + name_ + ": " + std::strerror(errno));
    }
}

bool SectionPublisher::exists(const std::string& name) {
    const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace vorlo::testing
