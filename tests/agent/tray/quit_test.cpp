// Quitting ends the process with status 1 after hiding and stopping, even
// when those fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "agent/tray/quit.hpp"

namespace vorlo::testing {
namespace {

// Each method writes its word before it throws, so the text on stderr shows the call was reached
// even when it failed.
class NoisyTray : public agent::tray::TrayControl {
  public:
    explicit NoisyTray(bool fail) : fail_(fail) {}
    void hide() override {
        std::fputs("hidden\n", stderr);
        if (fail_) {
            throw std::runtime_error("no tray");
        }
    }
    void stop() override {
        std::fputs("stopped\n", stderr);
        if (fail_) {
            throw std::runtime_error("no loop");
        }
    }

  private:
    bool fail_;
};

TEST(QuitDeathTest, HidesStopsAndExitsWithStatusOne) {
    NoisyTray tray(false);
    EXPECT_EXIT(agent::tray::on_quit_callback(tray), ::testing::ExitedWithCode(1),
                "hidden\nstopped\n");
}

TEST(QuitDeathTest, ExitsEvenWhenHidingAndStoppingFail) {
    NoisyTray tray(true);
    // hide() throws first here, so "stopped" can appear only if on_quit_callback catches that and
    // goes on to stop(). EXPECT_EXIT runs the call in a child process and matches its stderr and
    // exit status.
    EXPECT_EXIT(agent::tray::on_quit_callback(tray), ::testing::ExitedWithCode(1),
                "hidden\nstopped\n");
}

}  // namespace
}  // namespace vorlo::testing
