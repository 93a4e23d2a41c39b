#pragma once
// One step of the diagnostics report, run on a thread of its own so that the
// report can stop waiting for it: a step that does not end by its deadline is
// left behind (the report process ends without it) and the report says so.
// A step that has ended when its handle goes is waited for to the end of its
// thread.
// The console lines that a step's thread prints while the router is installed
// are kept with the step's result instead of reaching the console.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/console.hpp"

namespace vorlo::agent::report {

using Deadline = std::chrono::steady_clock::time_point;

// A deadline `seconds` from now.
Deadline after(double seconds);
// Seconds from now until `deadline`, 0 when past.
double seconds_left(Deadline deadline);

struct StepResult {
    bool finished = false;           // false: still running at the deadline
    std::string text;                // what the step returned (empty when not finished)
    std::vector<std::string> lines;  // console lines its thread printed, in order
};

class BoundedStep {
  public:
    // Starts `work` at once. An exception from it becomes the text
    // "failed: <what>".
    explicit BoundedStep(std::function<std::string()> work);
    ~BoundedStep();
    BoundedStep(const BoundedStep&) = delete;
    BoundedStep& operator=(const BoundedStep&) = delete;
    BoundedStep(BoundedStep&&) noexcept;

    // Waits until the step ends or `deadline` passes. May be called again.
    StepResult wait_until(Deadline deadline);

    struct State;

  private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// While alive, console lines printed on a step's thread go to that step;
// lines of any other thread are printed as usual. Takes the place of any
// other ConsoleCapture while it lives.
class StepLineRouter {
  public:
    StepLineRouter();
    ~StepLineRouter();
    StepLineRouter(const StepLineRouter&) = delete;
    StepLineRouter& operator=(const StepLineRouter&) = delete;

  private:
    std::unique_ptr<ConsoleCapture> capture_;
};

}  // namespace vorlo::agent::report
