// The claim is an exclusive lock on "<name>.lock" in $XDG_RUNTIME_DIR, the
// folder the system keeps for the user's login and removes after it. Without
// that folder (a console login without a session manager, a container) it is
// an abstract local socket named after the user, which leaves no file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/single_instance.hpp"

namespace vorlo::platform {

namespace {

class LinuxClaim : public InstanceClaim {
  public:
    LinuxClaim(State state, int fd, std::string detail)
        : state_(state), fd_(fd), detail_(std::move(detail)) {}
    ~LinuxClaim() override {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    LinuxClaim(const LinuxClaim&) = delete;
    LinuxClaim& operator=(const LinuxClaim&) = delete;

    State state() const override { return state_; }
    std::string detail() const override { return detail_; }

  private:
    State state_;
    int fd_;
    std::string detail_;
};

std::unique_ptr<InstanceClaim> make(InstanceClaim::State state, int fd, std::string detail = {}) {
    return std::make_unique<LinuxClaim>(state, fd, std::move(detail));
}

std::unique_ptr<InstanceClaim> claim_lock_file(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return make(InstanceClaim::State::unchecked, -1,
                    "cannot open " + path.string() + ": " + std::strerror(errno));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return make(InstanceClaim::State::first, fd);
    }
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) {
        return make(InstanceClaim::State::running_elsewhere, -1);
    }
    return make(InstanceClaim::State::unchecked, -1,
                "cannot lock " + path.string() + ": " + std::strerror(error));
}

std::unique_ptr<InstanceClaim> claim_abstract_socket(std::string_view name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return make(InstanceClaim::State::unchecked, -1,
                    std::string("cannot make a local socket: ") + std::strerror(errno));
    }
    // The abstract name starts with a zero byte and is not a file.
    const std::string abstract =
        std::string(1, '\0') + std::string(name) + "-uid" + std::to_string(getuid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::min(abstract.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, abstract.data(), length);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
        return make(InstanceClaim::State::first, fd);
    }
    const int error = errno;
    close(fd);
    if (error == EADDRINUSE) {
        return make(InstanceClaim::State::running_elsewhere, -1);
    }
    return make(InstanceClaim::State::unchecked, -1,
                std::string("cannot claim the local socket: ") + std::strerror(error));
}

}  // namespace

std::unique_ptr<InstanceClaim> claim_instance(std::string_view name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return claim_lock_file(std::filesystem::path(runtime) / (std::string(name) + ".lock"));
    }
    return claim_abstract_socket(name);
}

}  // namespace vorlo::platform
