#pragma once
// Child processes for end-to-end tests: the real programs started by pid, with
// standard output and standard error captured line by line through one pipe.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace vorlo::testing {

class ChildProcess {
  public:
    // Starts argv[0] (a path) with argv; extra_env entries "NAME=VALUE" are added to (or
    // replace those of) the test's own environment; cwd empty keeps the test's folder.
    // Without pipe_stdin the child reads /dev/null. Throws std::runtime_error when the
    // program cannot be started. SIGPIPE is ignored in the test process from then on.
    ChildProcess(std::vector<std::string> argv, std::vector<std::string> extra_env = {},
                 std::string cwd = "", bool pipe_stdin = false);
    // Ends and reaps the child if it still runs: SIGTERM first, so that it can clean up
    // (vorlo-sim removes its links), then SIGKILL after 0.5 s.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Waits until a captured line at index >= from contains `needle`; returns its index,
    // or -1 when timeout_s passes (or the output ends) first.
    int wait_for_line(const std::string& needle, double timeout_s, std::size_t from = 0);
    // The lines captured so far (without their line ends; a CR before LF is dropped).
    std::vector<std::string> lines() const;
    // All captured lines joined by "\n", for failure messages.
    std::string output() const;

    void write_stdin(const std::string& text);  // only with pipe_stdin; throws when closed
    void close_stdin();
    void signal(int sig);
    // Exit status, or 128 + signal number when killed; nullopt when still running after
    // timeout_s. Once reaped, later calls return the same value at once.
    std::optional<int> wait_exit(double timeout_s);

  private:
    void read_output();

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int in_fd_ = -1;
    std::optional<int> status_;
    std::thread reader_;
    std::atomic<bool> stop_reading_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool output_ended_ = false;
};

// $VORLO_BIN_DIR/program; without the variable, the bin folder beside the test's folder.
std::string bin_path(const std::string& program);

}  // namespace vorlo::testing
