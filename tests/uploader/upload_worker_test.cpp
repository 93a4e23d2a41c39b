/*
 * Checks upload_config, which writes a frame to each port in turn and reads replies until one
 * holds ACKCONFIG. Console lines, notifications, writes and closings go into one list of events,
 * so the tests can compare their order across sources. The worker destroys the ports it is given,
 * and the test reads the scripted fakes behind them afterwards. The cases cover waiting,
 * resending, several ports, failures, a stop request and the percent calculation.
 */
#include "uploader/upload_worker.hpp"

#include <gtest/gtest.h>

#include "common/console.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_port.hpp"
#include "tests/uploader/recording_notifications.hpp"

namespace vorlo::uploader {
namespace {

using platform::SerialError;
using testing::FakePort;

// Everything that happens, in order, across ports, console and notifications.
using Events = std::vector<std::string>;

// A port handed to the worker; the test keeps the FakePort behind it and sees
// when the worker closes (destroys) it.
class TrackedPort final : public platform::SerialPort {
  public:
    TrackedPort(FakePort& port, Events& events) : port_(port), events_(events) {}
    // The closing is recorded here because destroying the port is how the worker closes it. Both
    // references have to be alive at this point: the name comes from the fake and the line goes
    // into the list.
    ~TrackedPort() override { events_.push_back("close " + port_.name()); }
    const std::string& name() const override { return port_.name(); }
    void write(std::string_view bytes) override {
        // The write comes before the record, so a write that throws leaves no "write" event.
        port_.write(bytes);
        events_.push_back("write " + port_.name());
    }
    std::string read_line() override { return port_.read_line(); }
    double read_timeout() const override { return port_.read_timeout(); }

  private:
    FakePort& port_;
    Events& events_;
};

const std::string kFrame = "!/frame@";

// Holds what one upload needs and runs it. A test adds ports, scripts their replies, calls run()
// and then compares events.
class UploadWorker : public ::testing::Test {
  protected:
    // The returned reference stays good when more ports are added: the vector may move its
    // pointers, but the FakePort they point to stays in place.
    FakePort& add_port(const std::string& name) {
        fakes.push_back(std::make_unique<FakePort>(name));
        ports.push_back(std::make_unique<TrackedPort>(*fakes.back(), events));
        return *fakes.back();
    }
    UploadResult run() {
        // ports comes back empty, so a test that runs twice has to add its ports again.
        return upload_config(ports, kFrame, kTotalSteps, communicator, clock, stop);
    }
    // The events of one kind ("write", "progress", ...), in order.
    Events only(const std::string& kind) const {
        Events out;
        for (const auto& e : events) {
            // rfind with position 0 tests for a prefix, and the blank after the kind keeps a
            // longer word from matching.
            if (e.rfind(kind + " ", 0) == 0) {
                out.push_back(e);
            }
        }
        return out;
    }

    // The order of these members matters, since they are destroyed from last to first. A remaining
    // TrackedPort still needs its fake and this list when it goes, so ports comes after fakes, and
    // events comes first.
    Events events;
    ConsoleCapture capture{
        [this](std::string_view l) { events.push_back("console " + std::string(l)); }};
    testing::RecordingNotifications communicator{
        [this](std::string line) { events.push_back(std::move(line)); }};
    testing::FakeClock clock;
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<FakePort>> fakes;
    std::vector<std::unique_ptr<platform::SerialPort>> ports;
};

TEST_F(UploadWorker, AcknowledgedAtOnce) {
    FakePort& p = add_port("/dev/ttyA");
    p.reply("ACKCONFIG\r\n");
    EXPECT_EQ(run().outcome, UploadResult::Outcome::Completed);
    EXPECT_EQ(events, (Events{
                          "write /dev/ttyA",
                          "console ACK RECV from /dev/ttyA",
                          "log ACK RECV from /dev/ttyA",
                          "close /dev/ttyA",
                          "progress 100",
                          "label Upload completed successfully!",
                          "log Upload completed successfully!",
                      }));
    // One write is enough when the first reply already acknowledges; there is no pause and no
    // counted step.
    EXPECT_EQ(p.writes, Events{kFrame});
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_TRUE(ports.empty());
}

TEST_F(UploadWorker, WaitsThroughOtherLinesShowingEachButTheFirst) {
    FakePort& p = add_port("/dev/ttyA");
    p.reply("first\r\n");
    p.reply("CONFIG WAIT\r\n");
    p.reply("OK ACKCONFIG done\n");
    EXPECT_EQ(run().outcome, UploadResult::Outcome::Completed);
    // "first" is read but not shown or counted. The two later lines are each shown and counted,
    // the acknowledging one too, which is found although other words surround ACKCONFIG. The
    // console text has two blanks after "RECV :", the log text one.
    EXPECT_EQ(events, (Events{
                          "write /dev/ttyA",
                          "console Sending.. Please wait..",
                          "log Sending.. Please wait..",
                          "console RECV :  CONFIG WAIT",
                          "log RECV : CONFIG WAIT",
                          "progress 1",
                          "label Uploading config, please wait...",
                          "console Sending.. Please wait..",
                          "log Sending.. Please wait..",
                          "console RECV :  OK ACKCONFIG done",
                          "log RECV : OK ACKCONFIG done",
                          "progress 2",
                          "label Uploading config, please wait...",
                          "console ACK RECV from /dev/ttyA",
                          "log ACK RECV from /dev/ttyA",
                          "close /dev/ttyA",
                          "progress 100",
                          "label Upload completed successfully!",
                          "log Upload completed successfully!",
                      }));
    // One pause for each pass through the wait, so two here.
    EXPECT_EQ(clock.sleeps, (std::vector<double>{0.3, 0.3}));
}

TEST_F(UploadWorker, ResendsWhenTheRetryCountPassesTheStepTotal) {
    // n lines before "ACKCONFIG": the first is read before the wait, so the
    // acknowledgement is counted line n. Counted line 101 resends first.
    for (int n : {100, 101}) {
        SCOPED_TRACE(n);
        events.clear();
        FakePort& p = add_port("/dev/ttyA");
        for (int i = 1; i <= n; ++i) {
            p.reply("CONFIG WAIT " + std::to_string(i));
        }
        p.reply("ACKCONFIG");
        EXPECT_EQ(run().outcome, UploadResult::Outcome::Completed);
        EXPECT_EQ(p.writes.size(), n == 101 ? 2u : 1u);
        const Events progress = only("progress");
        // There are n counted lines and the closing 100, hence n + 1. For n = 101 the last counted
        // line is step 101, which is shown as 100.
        ASSERT_EQ(progress.size(), static_cast<std::size_t>(n + 1));
        // The step count starts afresh with each run, as the second pass of this loop shows.
        EXPECT_EQ(progress[0], "progress 1");
        EXPECT_EQ(progress[static_cast<std::size_t>(n - 1)], "progress 100");  // capped
        EXPECT_EQ(progress.back(), "progress 100");
        clock.sleeps.clear();
    }
}

TEST_F(UploadWorker, ServesPortsInTurnAndKeepsCountingSteps) {
    FakePort& a = add_port("/dev/ttyA");
    FakePort& b = add_port("/dev/ttyB");
    a.reply("x");
    a.reply("ACKCONFIG");
    b.reply("y");
    b.reply("z");
    b.reply("ACKCONFIG");
    EXPECT_EQ(run().outcome, UploadResult::Outcome::Completed);
    Events order;
    // only() picks a single kind; here the order between three kinds is the point.
    for (const auto& e : events) {
        if (e.rfind("write", 0) == 0 || e.rfind("close", 0) == 0 || e.rfind("progress", 0) == 0) {
            order.push_back(e);
        }
    }
    // The first reply of each port is not counted: A gives step 1 with its acknowledgement, B
    // gives steps 2 and 3 with "z" and its own. B is not written to until A is closed.
    EXPECT_EQ(order, (Events{"write /dev/ttyA", "progress 1", "close /dev/ttyA", "write /dev/ttyB",
                             "progress 2", "progress 3", "close /dev/ttyB", "progress 100"}));
}

TEST_F(UploadWorker, AFailingPortStopsTheUploadAndReleasesEveryPort) {
    struct Case {
        const char* what;
        std::function<void(FakePort&)> script;
        std::string message;
    };
    // The bad byte follows the nine characters of ACKCONFIG, at positions 0 to 8, so it is at
    // position 9; the reply fails even though it holds the acknowledgement. The write case sets
    // its limit to 3 bytes, less than the 8 of kFrame.
    const Case cases[] = {
        {"timeout", [](FakePort& p) { p.reply("busy"); }, "Upload failed: no reply from /dev/ttyA"},
        {"hang-up", [](FakePort& p) { p.on_empty = SerialError::Kind::HangUp; },
         "Upload failed: no reply from /dev/ttyA"},
        {"non-ASCII", [](FakePort& p) { p.reply("ACKCONFIG\xC3"); },
         "Upload failed: reply is not ASCII: byte 0xC3 at position 9"},
        {"write", [](FakePort& p) { p.fail_after_bytes = 3; },
         "Upload failed: write failed on /dev/ttyA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        FakePort& a = add_port("/dev/ttyA");
        FakePort& b = add_port("/dev/ttyB");
        // B could be served at once, so its empty writes below show that the failure of A ended
        // the whole upload.
        b.reply("ACKCONFIG");
        c.script(a);
        const UploadResult r = run();
        EXPECT_EQ(r.outcome, UploadResult::Outcome::Failed);
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(b.writes.empty());
        EXPECT_TRUE(ports.empty());
        // Guards the step back of five from end(), which is undefined on a shorter list.
        ASSERT_GE(events.size(), 5u);
        // What comes before these five differs from case to case, so only the end is compared. The
        // ports are released before the failure is told.
        const std::vector<std::string> tail(events.end() - 5, events.end());
        EXPECT_EQ(tail, (Events{"close /dev/ttyA", "close /dev/ttyB", "console " + r.message,
                                "label " + r.message, "log " + r.message}));
        EXPECT_TRUE(only("progress").empty());  // the bar stays where it was
    }
}

TEST_F(UploadWorker, StopsBeforeTheNextReadWhenAsked) {
    FakePort& a = add_port("/dev/ttyA");
    add_port("/dev/ttyB");
    // Sets the flag during the write, so it is already up when the worker would turn to its first
    // read.
    a.on_write = [this](const std::string&) { stop = true; };
    a.reply("ACKCONFIG");
    EXPECT_EQ(run().outcome, UploadResult::Outcome::Stopped);
    // The acknowledgement lies ready but is not fetched.
    EXPECT_EQ(a.reads, 0u);
    // A stop closes the ports, the one not yet served too, and says nothing on the console or in
    // the window.
    EXPECT_EQ(events, (Events{"write /dev/ttyA", "close /dev/ttyA", "close /dev/ttyB"}));
}

TEST(UploadProgress, QuotientTimes100InFloatingPointTruncated) {
    // The division comes first: 29 / 100 is 0.29, and times 100 that falls just short of 29, so
    // truncation gives 28. Whole-number arithmetic, 29 * 100 / 100, would give 29 and change what
    // the bar shows.
    const std::pair<int, int> cases[] = {
        {0, 0},
        {1, 1},
        {50, 50},
        {100, 100},
        // 0.29 * 100 is 28.999999999999996 in binary floating point
        {29, 28}};
    for (const auto& [step, percent] : cases) {
        EXPECT_EQ(progress_percent(step, 100), percent) << step;
    }
    // 33.33... loses its fraction.
    EXPECT_EQ(progress_percent(1, 3), 33);
}

}  // namespace
}  // namespace vorlo::uploader
