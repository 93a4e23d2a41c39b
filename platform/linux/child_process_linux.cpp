// Helper programs on Linux: fork and exec with two pipes; poll bounds each
// wait. Used by the tests that drive the sensor helper under mono; the Linux
// agent reads its own tree and runs no helper.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/child_process.hpp"

namespace vorlo::platform {

namespace {

// Owns the helper's process and the agent's two pipe ends. Bytes read but not yet handed out wait
// in buffer_, so a timeout in the middle of a line loses nothing.
class LinuxChild : public ChildProcess {
  public:
    LinuxChild(pid_t pid, int in_fd, int out_fd) : pid_(pid), in_(in_fd), out_(out_fd) {}
    // Input is closed first because that is what tells the helper to end. Each path reaps the
    // process with waitpid, so no zombie stays behind.
    ~LinuxChild() override {
        ::close(in_);
        // A helper that reads its end of input ends by itself; give it 100 ms.
        for (int i = 0; i < 20; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            ::usleep(5000);
        }
        // pid_ is -1 once the helper was reaped. Its old number could by then belong to another
        // process, and kill with -1 would signal every process the agent may reach.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }

    // A pipe may take only part of the text, so the loop drops what was taken and sends the rest.
    // A helper that is gone shows up as a failed write, because start_child_process ignores
    // SIGPIPE.
    bool write(std::string_view text) override {
        while (!text.empty()) {
            const ssize_t n = ::write(in_, text.data(), text.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    Read read_line(std::string& line, double wait_s, std::size_t max_bytes) override {
        using clock = std::chrono::steady_clock;
        // Fixed once, so interrupted polls and partial lines do not extend the wait. A negative
        // wait counts as 0.
        const auto deadline =
            clock::now() + std::chrono::duration_cast<clock::duration>(
                               std::chrono::duration<double>(wait_s > 0 ? wait_s : 0));
        for (;;) {
            // The search resumes where the last one stopped. With "ab" already scanned and "c"
            // plus a line feed arriving, it starts at 2, finds the end at 3 and returns "abc".
            const std::size_t end = buffer_.find('\n', scanned_);
            if (end != std::string::npos) {
                // The CR still counts here: with max_bytes 4, "abcd" followed by CR LF has its end
                // at 5 and is refused.
                if (end > max_bytes) {
                    return Read::too_long;
                }
                line.assign(buffer_, 0, end);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                // One read can bring several lines; the rest stays for the next call and has not
                // been searched yet, so scanned_ goes back to 0.
                buffer_.erase(0, end + 1);
                scanned_ = 0;
                return Read::line;
            }
            scanned_ = buffer_.size();
            if (buffer_.size() > max_bytes) {
                return Read::too_long;
            }
            // Tested after the search, so whole lines that came before the end are still
            // delivered. An unfinished last line is not returned.
            if (ended_) {
                return Read::ended;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            pollfd p{out_, POLLIN, 0};
            // A wait of 0 still polls once and so picks up output that is already there.
            const int ready = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return Read::timeout;
            }
            char chunk[65536];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (n <= 0) {
                ended_ = true;
                continue;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    pid_t pid_;
    int in_;
    int out_;
    std::string buffer_;
    // Bytes at the front of buffer_ known to hold no line feed.
    std::size_t scanned_ = 0;
    bool ended_ = false;
};

}  // namespace

// Returns only once the exec has succeeded or failed, which the status pipe tells. Ignoring
// SIGPIPE applies to the whole process.
std::unique_ptr<ChildProcess> start_child_process(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        throw ChildProcessError("no program to start");
    }
    // A helper that ends while we write must not end the agent.
    ::signal(SIGPIPE, SIG_IGN);
    int to_child[2];
    int from_child[2];
    // O_CLOEXEC closes these descriptors in the helper at exec; only the copies dup2 puts on 0 and
    // 1 remain. Otherwise the helper would hold the write end of its own input and never see it
    // end.
    if (::pipe2(to_child, O_CLOEXEC) != 0) {
        throw ChildProcessError(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
        // Saved because the close calls may change errno.
        const int e = errno;
        ::close(to_child[0]);
        ::close(to_child[1]);
        throw ChildProcessError(std::string("cannot make a pipe: ") + std::strerror(e));
    }
    // A pipe to report a failed exec: closed on a good exec, one errno otherwise.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        const int e = errno;
        for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) {
            ::close(fd);
        }
        throw ChildProcessError(std::string("cannot make a pipe: ") + std::strerror(e));
    }
    // Built before the fork so that the child allocates nothing: another thread could hold the
    // allocator's lock at that moment. The pointers lead into argv's strings.
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The helper ends with the agent.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Had the agent ended before prctl took effect, no death signal would come; a changed
        // parent shows that case.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::signal(SIGPIPE, SIG_DFL);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        if (null_fd >= 0) {
            ::dup2(null_fd, 2);
        }
        ::execvp(args[0], args.data());
        const int e = errno;
        [[maybe_unused]] const ssize_t n = ::write(status[1], &e, sizeof e);
        ::_exit(127);
    }
    const int fork_errno = errno;
    ::close(to_child[0]);
    ::close(from_child[1]);
    ::close(status[1]);
    if (pid < 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        ::close(status[0]);
        throw ChildProcessError(std::string("cannot start a process: ") +
                                std::strerror(fork_errno));
    }
    // The agent's copy of the write end is closed by now, so a good exec closes the last one and
    // read gives 0. A missing program gives the bytes of ENOENT instead.
    int exec_errno = 0;
    ssize_t n = 0;
    do {
        n = ::read(status[0], &exec_errno, sizeof exec_errno);
    } while (n < 0 && errno == EINTR);
    ::close(status[0]);
    if (n == sizeof exec_errno) {
        ::waitpid(pid, nullptr, 0);
        ::close(to_child[1]);
        ::close(from_child[0]);
        throw ChildProcessError("cannot start '" + argv[0] + "': " + std::strerror(exec_errno));
    }
    return std::make_unique<LinuxChild>(pid, to_child[1], from_child[0]);
}

std::vector<std::string> sensor_helper_command() {
    return {};  // the Linux agent reads procfs and sysfs itself
}

}  // namespace vorlo::platform
