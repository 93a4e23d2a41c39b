// HTTPS GET through the fetch helper program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>

#include "platform/https_client.hpp"
#include "platform/linux/fetch_answer.hpp"
#include "platform/linux/fetch_helper.hpp"

// Handed to the spawned helper, which therefore sees the agent's environment variables.
extern char** environ;

namespace vorlo::platform::linux_os {

namespace {

using Steady = std::chrono::steady_clock;

// Shortest text that reads back as the same number, with a point whatever the locale, so that the
// helper's argument does not vary with the user's settings. 30.0 becomes "30".
std::string number_text(double value) {
    char buf[64];
    const auto out = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, out.ptr);
}

// Owns both ends and closes what is still open on every way out, exceptions included. A closed end
// is set to -1, so closing it again does nothing.
class Pipe {
  public:
    Pipe() {
        // Close-on-exec keeps these descriptors out of other programs started meanwhile. A stray
        // copy of the write end would hold back the end of file that the reader waits for.
        if (::pipe2(fds_, O_CLOEXEC) != 0) {
            throw HttpsError(std::string("cannot start the fetch helper: ") + std::strerror(errno));
        }
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_read() { close_fd(fds_[0]); }
    void close_write() { close_fd(fds_[1]); }

  private:
    static void close_fd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    int fds_[2] = {-1, -1};
};

// Waits for the helper; returns how it ended, in words, or "" for exit 0.
std::string reap(pid_t pid) {
    int status = 0;
    // A signal arriving here interrupts the wait without the helper having ended, so it is
    // repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return "cannot be waited for";
        }
    }
    if (WIFSIGNALED(status)) {
        return "was ended by signal " + std::to_string(WTERMSIG(status));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        return "ended with status " + std::to_string(WEXITSTATUS(status));
    }
    return {};
}

}  // namespace

std::string program_dir() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

// The second path is tidied as text, without looking at the disk: /usr/bin gives
// /usr/bin/../lib/vorlo/traylink-fetch, hence /usr/lib/vorlo/traylink-fetch.
std::vector<std::string> fetch_helper_candidates(const std::string& dir) {
    const std::filesystem::path base(dir);
    return {(base / kFetchHelperName).string(),
            (base / ".." / "lib" / "vorlo" / kFetchHelperName).lexically_normal().string()};
}

std::string find_fetch_helper() {
    for (const std::string& path : fetch_helper_candidates(program_dir())) {
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

HttpsResponse fetch_through_helper(const std::string& helper, const HttpsRequest& request,
                                   double grace_s) {
    // These strings need names because argv keeps pointers into them until the spawn is done. The
    // helper's arguments are, in order, the URL, the timeout, the body limit and, if given, the
    // extra CA file.
    const std::string timeout = number_text(request.timeout_s);
    const std::string max_body = std::to_string(request.max_body);
    std::vector<char*> argv{
        const_cast<char*>(helper.c_str()), const_cast<char*>(request.url.c_str()),
        const_cast<char*>(timeout.c_str()), const_cast<char*>(max_body.c_str())};
    if (!request.extra_ca_file.empty()) {
        argv.push_back(const_cast<char*>(request.extra_ca_file.c_str()));
    }
    argv.push_back(nullptr);

    Pipe out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty standard input keeps the helper from reading the agent's.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicate on standard output does not inherit close-on-exec, so it is the one pipe end
    // that survives into the helper. Standard error is left as the agent has it.
    posix_spawn_file_actions_adddup2(&actions, out.write_end(), STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself; errno is not the place to look.
    if (rc != 0) {
        throw HttpsError("the fetch helper " + helper + " cannot be started: " + std::strerror(rc));
    }
    // The parent's copy must go before reading. While it is open the pipe has a writer, read never
    // returns 0, and the loop would run until the deadline.
    out.close_write();

    // Reads the answer, bounded in size and in time.
    const std::size_t limit = request.max_body + kAnswerHeadLimit;
    // One deadline for the whole answer, not for each read: a timeout of 30 s with 5 s of grace
    // allows 35 s however slowly the bytes come. The steady clock is unaffected by changes to the
    // system time.
    const auto deadline =
        Steady::now() + std::chrono::duration_cast<Steady::duration>(
                            std::chrono::duration<double>(request.timeout_s + grace_s));
    std::string answer;
    std::string failure;
    char chunk[16384];
    for (;;) {
        // Rounded up, so that a last fraction of a millisecond is still waited for instead of
        // counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
        if (left.count() <= 0) {
            failure = "the fetch helper gave no answer within " + number_text(request.timeout_s) +
                      " s (" + request.url + ")";
            break;
        }
        pollfd pfd{out.read_end(), POLLIN, 0};
        const int ready =
            ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (ready < 0 && errno != EINTR) {
            failure = std::string("cannot read the fetch helper's answer: ") + std::strerror(errno);
            break;
        }
        // Nothing to read yet, or a signal came: back to the top, where the deadline is tested
        // again.
        if (ready <= 0) {
            continue;
        }
        const ssize_t n = ::read(out.read_end(), chunk, sizeof chunk);
        // Every write end is closed, so the answer is over. Whether it is a good one is settled by
        // the exit status and decode_answer.
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            failure = std::string("cannot read the fetch helper's answer: ") + std::strerror(errno);
            break;
        }
        answer.append(chunk, static_cast<std::size_t>(n));
        if (answer.size() > limit) {
            failure = "response body larger than " + std::to_string(request.max_body) +
                      " bytes from " + request.url;
            break;
        }
    }
    out.close_read();
    // The kill has to come before the wait, which would otherwise last as long as the helper cares
    // to run. Until it is reaped its pid cannot be given to another process, so the signal cannot
    // hit a stranger.
    if (!failure.empty()) {
        ::kill(pid, SIGKILL);
        reap(pid);
        throw HttpsError(failure);
    }
    const std::string ended = reap(pid);
    // The exit status outranks the text: a nonzero exit discards what was read, so an "error" line
    // reaches decode_answer only from a helper that exits with 0.
    if (!ended.empty()) {
        throw HttpsError("the fetch helper " + helper + " " + ended + " without an answer");
    }
    HttpsResponse response = decode_answer(answer);
    // The loop's limit leaves room for the longest head, so a short one lets too much body
    // through. With max_body 1000 the limit is 5096, and after the 11 bytes of "status 200\n" a
    // body of up to 5085 gets this far.
    if (response.body.size() > request.max_body) {
        throw HttpsError("response body larger than " + std::to_string(request.max_body) +
                         " bytes from " + request.url);
    }
    return response;
}

}  // namespace vorlo::platform::linux_os

namespace vorlo::platform {

// Looks for the helper on every call, so one installed while the agent runs is found by the next
// request.
HttpsResponse https_get(const HttpsRequest& request) {
    const std::string helper = linux_os::find_fetch_helper();
    if (helper.empty()) {
        std::string places;
        for (const std::string& path : linux_os::fetch_helper_candidates(linux_os::program_dir())) {
            places += (places.empty() ? "" : ", ") + path;
        }
        throw HttpsError(std::string("the fetch helper ") + linux_os::kFetchHelperName +
                         " is missing (looked for " + places + ")");
    }
    return linux_os::fetch_through_helper(helper, request);
}

}  // namespace vorlo::platform
