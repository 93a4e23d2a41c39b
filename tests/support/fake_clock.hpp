#pragma once
// A clock that never sleeps: sleep() advances time and records the pause.
#include <vector>

#include "platform/clock.hpp"

namespace vorlo::testing {

class FakeClock final : public platform::Clock {
  public:
    explicit FakeClock(double wall_start = 1'700'000'000.0) : wall_(wall_start) {}
    double monotonic() override { return mono_; }
    double wall() override { return wall_; }
    void sleep(double seconds) override {
        sleeps.push_back(seconds);
        advance(seconds);
    }
    void advance(double seconds) {
        mono_ += seconds;
        wall_ += seconds;
    }
    void set_wall(double w) { wall_ = w; }

    std::vector<double> sleeps;

  private:
    double mono_ = 1000.0;
    double wall_;
};

}  // namespace vorlo::testing
