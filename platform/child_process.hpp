#pragma once
// A helper program run beside the agent, with its standard input and output
// on pipes: requests go in as lines, answers come back as lines, and every
// wait for an answer is bounded. The helper's standard error is discarded.
// Ending the object (or the agent) ends the helper.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::platform {

class ChildProcessError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ChildProcess {
  public:
    enum class Read {
        line,      // `line` holds the next line, without its line end
        timeout,   // no whole line within the wait; what came stays buffered
        ended,     // the helper closed its output (it ended)
        too_long,  // a line longer than the bound: the stream is no longer usable
    };
    // Closes the helper's input, gives it a moment to end, then kills it.
    virtual ~ChildProcess() = default;
    // Sends text to the helper's standard input. False when the helper no
    // longer reads it (it ended).
    virtual bool write(std::string_view text) = 0;
    // Waits at most `wait_s` seconds for the next line of the helper's
    // standard output; a CR before the LF is dropped. Lines longer than
    // `max_bytes` are refused.
    virtual Read read_line(std::string& line, double wait_s, std::size_t max_bytes) = 0;
};

// Starts argv[0] with the arguments argv[1...]. Throws ChildProcessError
// (with the system's reason) when the program cannot be started.
std::unique_ptr<ChildProcess> start_child_process(const std::vector<std::string>& argv);

// The command that starts this system's sensor helper (the program that reads
// the hardware tree for the agent), or empty where the agent reads the
// system's tree itself.
std::vector<std::string> sensor_helper_command();

}  // namespace vorlo::platform
