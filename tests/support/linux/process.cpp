/*
 * Runs a program under fork and execve, with its output going through one pipe to a reader thread.
 * That thread cuts the bytes into lines and appends them to `lines_` under `mutex_`, waking
 * wait_for_line() through `changed_`. The constructor returns only after the exec has succeeded,
 * so a started object has a running reader and a child to reap. `status_` is set once, when the
 * child is reaped, and from then on the pid is no longer signalled or waited for.
 */
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace vorlo::testing {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
}

std::string env_name(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// Inherited entries whose name occurs in `extra` are dropped, then `extra` is appended whole. With
// A=1 and B=2 inherited and A=3 as extra, the child gets B=2, A=3.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const auto& x : extra) {
            replaced = replaced || env_name(x) == env_name(entry);
        }
        if (!replaced) {
            env.push_back(std::move(entry));
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers refer into `texts`, which must outlive the result and stay unchanged. execve finds
// the end of the array by the null pointer.
std::vector<char*> c_array(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) {
        out.push_back(t.data());
    }
    out.push_back(nullptr);
    return out;
}

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> extra_env,
                           std::string cwd, bool pipe_stdin) {
    if (argv.empty()) {
        throw std::runtime_error("ChildProcess: empty argv");
    }
    ::signal(SIGPIPE, SIG_IGN);
    // The strings and arrays are built before the fork, because the child must not allocate
    // memory.
    std::vector<std::string> env = merged_environment(extra_env);
    std::vector<char*> c_argv = c_array(argv);
    std::vector<char*> c_env = c_array(env);

    int out[2];
    // Close-on-exec keeps the pipe ends out of the started program. The copies that dup2 makes on
    // 0, 1 and 2 do not carry the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        fail("pipe");
    }
    int in[2] = {-1, -1};
    if (pipe_stdin) {
        if (::pipe2(in, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            fail("pipe");
        }
    } else {
        in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    // A pipe reports a failed exec back to the parent (closed unread on success).
    int exec_report[2];
    if (::pipe2(exec_report, O_CLOEXEC) != 0) {
        fail("pipe");
    }

    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on. The program starts with
        // the default signal actions, whatever this process ignores (SIGPIPE
        // here, SIGINT when a shell ran the tests in the background): tests
        // stop programs with SIGINT.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        // A failed chdir is reported like a failed exec. A relative argv[0] is resolved after this
        // step, so against `cwd`.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
            int err = errno;
            [[maybe_unused]] auto n = ::write(exec_report[1], &err, sizeof err);
            ::_exit(127);
        }
        ::execve(c_argv[0], c_argv.data(), c_env.data());
        int err = errno;
        [[maybe_unused]] auto n = ::write(exec_report[1], &err, sizeof err);
        ::_exit(127);
    }
    // Saved because the close calls below may overwrite errno.
    int fork_errno = errno;
    ::close(out[1]);
    ::close(exec_report[1]);
    if (in[0] >= 0) {
        ::close(in[0]);
    }
    // Stays -1 without `pipe_stdin`, which is how write_stdin() knows to refuse.
    in_fd_ = in[1];
    out_fd_ = out[0];
    if (pid_ < 0) {
        ::close(exec_report[0]);
        errno = fork_errno;
        fail("fork");
    }
    int child_errno = 0;
    ssize_t got;
    do {
        // Returns 0 bytes when a successful exec closes the child's end, or the child's errno when
        // a step failed. The parent's write end has to be closed first, or this would never see
        // end of file.
        got = ::read(exec_report[0], &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    ::close(exec_report[0]);
    // The destructor does not run for a constructor that throws, so the child is reaped and the
    // descriptors are closed here.
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        ::waitpid(pid_, nullptr, 0);
        ::close(out_fd_);
        if (in_fd_ >= 0) {
            ::close(in_fd_);
        }
        errno = child_errno;
        fail("cannot start " + argv[0]);
    }
    // Started last, so the failure paths above have no thread to join.
    reader_ = std::thread([this] { read_output(); });
}

ChildProcess::~ChildProcess() {
    // Once reaped, the pid may belong to another process and must not be signalled.
    if (!status_) {
        ::kill(pid_, SIGTERM);
        bool ended = false;
        try {
            // wait_exit() can throw, and an exception must not leave the destructor.
            ended = wait_exit(0.5).has_value();
        } catch (const std::exception&) {
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
            }
        }
    }
    close_stdin();
    // The reader looks at this flag only after 50 ms without data, so output still in the pipe is
    // collected first. The descriptor is closed after the join because the reader uses it until
    // then.
    stop_reading_ = true;
    if (reader_.joinable()) {
        reader_.join();
    }
    ::close(out_fd_);
}

void ChildProcess::read_output() {
    std::string partial;
    char buf[4096];
    for (;;) {
        pollfd p{out_fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, 50);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            // A grandchild may hold the pipe open after the child is gone.
            if (stop_reading_) {
                break;
            }
            continue;
        }
        ssize_t n = ::read(out_fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that every write end is closed.
        if (n <= 0) {
            break;
        }
        // Bytes after the last newline wait for the next read: "ab\ncd" yields the line "ab" and
        // keeps "cd".
        partial.append(buf, static_cast<std::size_t>(n));
        std::vector<std::string> complete;
        std::size_t nl;
        while ((nl = partial.find('\n')) != std::string::npos) {
            std::string line = partial.substr(0, nl);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            complete.push_back(std::move(line));
            partial.erase(0, nl + 1);
        }
        if (!complete.empty()) {
            std::lock_guard lock(mutex_);
            for (auto& l : complete) {
                lines_.push_back(std::move(l));
            }
            changed_.notify_all();
        }
    }
    std::lock_guard lock(mutex_);
    // A last line without a newline is kept as well. It is stored under the same lock as the end
    // flag, so a waiter that sees the end also sees this line.
    if (!partial.empty()) {
        lines_.push_back(partial);
    }
    output_ended_ = true;
    changed_.notify_all();
}

int ChildProcess::wait_for_line(const std::string& needle, double timeout_s, std::size_t from) {
    auto until = deadline_after(timeout_s);
    std::unique_lock lock(mutex_);
    // Keeps its place across wakeups, so a line is examined once. To find the next match, pass the
    // returned index plus 1 as `from`.
    std::size_t next = from;
    for (;;) {
        for (; next < lines_.size(); ++next) {
            if (lines_[next].find(needle) != std::string::npos) {
                return static_cast<int>(next);
            }
        }
        // Tested after the scan, so a line that arrived together with the end is still found.
        if (output_ended_) {
            return -1;
        }
        // Lines that came in just as the time ran out get one more scan before giving up.
        if (changed_.wait_until(lock, until) == std::cv_status::timeout && next >= lines_.size()) {
            return -1;
        }
    }
}

std::vector<std::string> ChildProcess::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string ChildProcess::output() const {
    std::string all;
    for (const auto& l : lines()) {
        all += l;
        all += '\n';
    }
    return all;
}

void ChildProcess::write_stdin(const std::string& text) {
    if (in_fd_ < 0) {
        throw std::runtime_error("ChildProcess: standard input is not a pipe or is closed");
    }
    std::size_t done = 0;
    while (done < text.size()) {
        // A pipe may take only part of the text, so the loop goes on from `done`. With SIGPIPE
        // ignored, a child that has closed its input shows up as an error here and throws.
        ssize_t n = ::write(in_fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail("write to child");
        }
        done += static_cast<std::size_t>(n);
    }
}

void ChildProcess::close_stdin() {
    // Closing gives the child end of file; a second call does nothing.
    if (in_fd_ >= 0) {
        ::close(in_fd_);
        in_fd_ = -1;
    }
}

void ChildProcess::signal(int sig) {
    if (!status_) {
        ::kill(pid_, sig);
    }
}

std::optional<int> ChildProcess::wait_exit(double timeout_s) {
    if (status_) {
        return status_;
    }
    auto until = deadline_after(timeout_s);
    for (;;) {
        int st = 0;
        // Does not block, so the deadline can be checked every 5 ms. A timeout of 0 still looks
        // once.
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // An exit code of 3 gives 3; death by SIGTERM, signal 15, gives 143.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        if (r < 0 && errno != EINTR) {
            fail("waitpid");
        }
        if (Clock::now() >= until) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string bin_path(const std::string& program) {
    const char* dir = std::getenv("VORLO_BIN_DIR");
    if (dir != nullptr && *dir != '\0') {
        return std::string(dir) + "/" + program;
    }
    // Test executables live in <build>/tests, the programs in <build>/bin.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    // For <build>/tests/x the two parent steps lead to <build>, and "bin" is added there.
    return (self.parent_path().parent_path() / "bin" / program).string();
}

}  // namespace vorlo::testing
