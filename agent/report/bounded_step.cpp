#include "agent/report/bounded_step.hpp"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "common/console.hpp"

namespace vorlo::agent::report {

// `mutex` guards `done`, `text` and `lines`. The worker adds lines while a waiter may be copying
// them.
struct BoundedStep::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::string text;
    std::vector<std::string> lines;
};

namespace {

// The step whose thread this is; null on every other thread. A plain pointer
// (the thread's own capture keeps the state alive): with the Windows
// tool chain's thread-local storage, a thread's thread-local objects are
// freed before their destructors run, so none may need one.
thread_local BoundedStep::State* current_step = nullptr;

void print_line(std::string_view line) {
    std::string out(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

Deadline after(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(seconds));
}

double seconds_left(Deadline deadline) {
    const std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
    return left.count() > 0 ? left.count() : 0.0;
}

BoundedStep::BoundedStep(std::function<std::string()> work)
    : state_(std::make_shared<State>()), thread_([state = state_, work = std::move(work)] {
          current_step = state.get();
          std::string text;
          try {
              text = work();
          } catch (const std::exception& e) {
              text = std::string("failed: ") + e.what();
          } catch (...) {
              text = "failed: unknown error";
          }
          {
              const std::lock_guard lock(state->mutex);
              state->text = std::move(text);
              state->done = true;
          }
          state->ended.notify_all();
          current_step = nullptr;
      }) {}

// A step that has ended is waited for to the end of its thread (what is left
// is the clean-up of its captures), so that no thread of a step is still on
// its way out when the report ends the process. A step still running is left
// behind.
BoundedStep::~BoundedStep() {
    if (!thread_.joinable()) {
        return;  // moved from
    }
    bool done = false;
    {
        const std::lock_guard lock(state_->mutex);
        done = state_->done;
    }
    if (done) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

BoundedStep::BoundedStep(BoundedStep&&) noexcept = default;

StepResult BoundedStep::wait_until(Deadline deadline) {
    std::unique_lock lock(state_->mutex);
    // The predicate makes a step that has already ended return at once, and it absorbs spurious
    // wake-ups.
    state_->ended.wait_until(lock, deadline, [this] { return state_->done; });
    StepResult result;
    result.finished = state_->done;
    if (result.finished) {
        // Copied, not moved, so that a second call still finds the text.
        result.text = state_->text;
    }
    result.lines = state_->lines;
    return result;
}

namespace {

void route(std::string_view line) {
    if (current_step) {
        const std::lock_guard lock(current_step->mutex);
        current_step->lines.emplace_back(line);
        return;
    }
    print_line(line);
}

}  // namespace

StepLineRouter::StepLineRouter() : capture_(std::make_unique<ConsoleCapture>(route)) {}

StepLineRouter::~StepLineRouter() = default;

}  // namespace vorlo::agent::report
