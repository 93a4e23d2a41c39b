// A serial port on a POSIX tty: exclusive, raw 115200 8N1, checked writes and
// line reads bounded in time.
//
// Exclusivity takes two locks. flock() stops every other opener that asks
// for it, root included (TIOCEXCL does not stop root); TIOCEXCL stops openers
// that do not flock. Both end on close; TIOCEXCL, a flag of the tty rather
// than of our descriptor, is cleared by us before closing, and only when we
// hold the port.
//
// DTR and RTS are left as the driver sets them on open (asserted): the
// device's firmware expects an ordinary open.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/protocol.hpp"
#include "platform/linux/serial_linux.hpp"

namespace vorlo::platform {

namespace {

using Kind = SerialError::Kind;
using Steady = std::chrono::steady_clock;

// A reply line longer than this is no reply of the device: fail instead of
// buffering without end.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

// A SerialError for the failed system call that set errno; errno is read
// before the message is built (building it may change errno).
SerialError os_error(Kind kind, const char* what, const std::string& name) {
    const int err = errno;
    return SerialError(kind, std::string(what) + " " + name + ": " + std::strerror(err));
}

std::string errno_text(int err) {
    return std::strerror(err);
}

std::string seconds_text(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", seconds);
    return buf;
}

bool hang_up_errno(int err) {
    return err == EIO || err == ENXIO || err == ENODEV;
}

// Milliseconds left until `deadline`, for poll(), rounded up; 0 when past.
int remaining_ms(Steady::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// The group that owns the device node, by name; empty when it cannot be told.
std::string owning_group(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        return {};
    }
    std::vector<char> buf(16 * 1024);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(st.st_gid, &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->gr_name == nullptr) {
        return std::to_string(st.st_gid);
    }
    return found->gr_name;
}

void configure(int fd, const std::string& name) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        throw os_error(Kind::Open, "cannot configure serial port", name);
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;  // reads never block: we wait in poll()
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, B115200) != 0 || cfsetospeed(&tio, B115200) != 0 ||
        tcsetattr(fd, TCSANOW, &tio) != 0) {
        throw os_error(Kind::Open, "cannot configure serial port", name);
    }
    // Bytes that arrived before we opened belong to no request of ours.
    tcflush(fd, TCIFLUSH);
}

SerialError busy_error(const std::string& name) {
    return SerialError(Kind::Busy, "serial port " + name + " is busy: another program is using it");
}

class LinuxSerialPort final : public SerialPort {
  public:
    LinuxSerialPort(std::string name, double read_timeout_s)
        : name_(std::move(name)), timeout_s_(read_timeout_s) {
        fd_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            throw open_error(name_, errno);
        }
        try {
            if (!isatty(fd_)) {
                throw open_error(name_, ENOTTY);
            }
            if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
                if (errno == EWOULDBLOCK) {
                    throw busy();
                }
                throw os_error(Kind::Open, "cannot lock serial port", name_);
            }
            if (ioctl(fd_, TIOCEXCL) != 0) {
                throw os_error(Kind::Open, "cannot hold serial port", name_);
            }
            exclusive_ = true;
            configure(fd_, name_);
        } catch (...) {
            close_fd();
            throw;
        }
    }

    ~LinuxSerialPort() override { close_fd(); }

    LinuxSerialPort(const LinuxSerialPort&) = delete;
    LinuxSerialPort& operator=(const LinuxSerialPort&) = delete;

    const std::string& name() const override { return name_; }
    double read_timeout() const override { return timeout_s_; }

    void write(std::string_view bytes) override {
        const auto deadline = deadline_from_now();
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            const int err = n < 0 ? errno : EAGAIN;
            if (err == EINTR) {
                continue;
            }
            if (err != EAGAIN && err != EWOULDBLOCK) {
                if (hang_up_errno(err)) {
                    throw disconnected();
                }
                throw SerialError(Kind::Io, "write to " + name_ + " failed: " + errno_text(err));
            }
            // The output buffer is full: wait until it drains, within the bound.
            const short revents = wait_for(POLLOUT, deadline);
            if (revents == 0) {
                throw SerialError(Kind::Io, "write to " + name_ + " stalled for " +
                                                seconds_text(timeout_s_) + " s");
            }
            if ((revents & POLLOUT) == 0) {
                throw disconnected();
            }
        }
    }

    std::string read_line() override {
        const auto deadline = deadline_from_now();
        for (;;) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end + 1);
                buffer_.erase(0, end + 1);
                check_ascii(line);
                return line;
            }
            if (buffer_.size() > kMaxLineBytes) {
                buffer_.clear();
                throw SerialError(Kind::Io, "reply from " + name_ + " has no line end");
            }
            const short revents = wait_for(POLLIN, deadline);
            if (revents == 0) {
                // A byte above 127 says more about the fault than the wait.
                check_ascii(buffer_);
                throw SerialError(Kind::Timeout, "no reply from " + name_ + " within " +
                                                     seconds_text(timeout_s_) + " s");
            }
            if ((revents & POLLIN) == 0) {
                throw disconnected();
            }
            fill();
        }
    }

  private:
    SerialError busy() const { return busy_error(name_); }

    SerialError disconnected() const {
        return SerialError(Kind::HangUp, "device disconnected from " + name_);
    }

    Steady::time_point deadline_from_now() const {
        // Bounds far beyond any reply (hours) are clamped to a day.
        const double seconds = std::min(timeout_s_, 86400.0);
        return Steady::now() +
               std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
    }

    // poll() for `events` until the deadline; returns revents (0: time ran out).
    short wait_for(short events, Steady::time_point deadline) {
        for (;;) {
            pollfd pfd{fd_, events, 0};
            const int r = ::poll(&pfd, 1, remaining_ms(deadline));
            if (r > 0) {
                return pfd.revents;
            }
            if (r == 0) {
                if (remaining_ms(deadline) == 0) {
                    return 0;
                }
                continue;
            }
            if (errno != EINTR) {
                throw os_error(Kind::Io, "cannot wait on", name_);
            }
        }
    }

    // Appends what the port has to the buffer.
    void fill() {
        char chunk[512];
        for (;;) {
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
                return;
            }
            if (n == 0) {
                throw disconnected();
            }
            const int err = errno;
            if (err == EINTR) {
                continue;
            }
            if (err == EAGAIN || err == EWOULDBLOCK) {
                return;
            }
            if (hang_up_errno(err)) {
                throw disconnected();
            }
            throw SerialError(Kind::Io, "read from " + name_ + " failed: " + errno_text(err));
        }
    }

    void check_ascii(std::string_view bytes) const {
        try {
            check_reply_ascii(bytes);
        } catch (const NonAsciiReply& e) {
            throw SerialError(Kind::NonAscii, name_ + ": " + e.what());
        }
    }

    void close_fd() {
        if (fd_ < 0) {
            return;
        }
        if (exclusive_) {
            ioctl(fd_, TIOCNXCL);
            exclusive_ = false;
        }
        ::close(fd_);  // also releases the flock
        fd_ = -1;
    }

    std::string name_;
    double timeout_s_;
    int fd_ = -1;
    bool exclusive_ = false;
    std::string buffer_;  // bytes read but not yet returned
};

}  // namespace

SerialError open_error(const std::string& name, int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return SerialError(Kind::NotFound, "serial port " + name + " not found");
        case EBUSY:
            return busy_error(name);
        case EACCES:
        case EPERM: {
            const std::string group = owning_group(name);
            std::string message = "cannot open serial port " + name + ": permission denied";
            if (!group.empty()) {
                message += " (the group " + group +
                           " that owns it grants access: add the user to " + group +
                           " and log in again)";
            }
            return SerialError(Kind::Denied, message);
        }
        case ENOTTY:
        case EISDIR:
            return SerialError(Kind::NotSerial, "cannot open " + name + ": not a serial port");
        default:
            return SerialError(Kind::Open,
                               "cannot open serial port " + name + ": " + errno_text(err));
    }
}

std::unique_ptr<SerialPort> open_serial_port(const std::string& name, double read_timeout_s) {
    return std::make_unique<LinuxSerialPort>(name, read_timeout_s);
}

}  // namespace vorlo::platform
