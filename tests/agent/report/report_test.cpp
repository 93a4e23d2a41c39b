// The report's pieces that need no system: one port's probe over a scripted
// port, the discovery rules per port, the bounded steps and the text helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/report/bounded_step.hpp"
#include "agent/report/report_text.hpp"
#include "agent/report/sections.hpp"
#include "common/console.hpp"
#include "tests/support/fake_port.hpp"

namespace vorlo::agent::report {
namespace {

using testing::FakePort;
using testing::FakeSerialSystem;

// Runs the port probe against a fake serial system and compares pieces of the report text with
// what each scripted reply should give. The tests for waiting hold a step or a read on a shared
// future that the test itself releases, so whether something is cut off depends on the release and
// the deadline, not on the speed of the machine. Where printed lines matter, the order is fixed:
// the line router exists before the steps start, and the console capture is in place before the
// release lets them print their last lines.
constexpr const char* kChip = "Silicon Labs CP210x USB to UART Bridge";

// What one probe left behind, copied out because the fake serial system lives only inside probe().
struct Probed {
    std::string text;
    std::vector<std::string> writes;
    std::size_t opened = 0;
};

// One probe of "COM7" whose port gives `replies` (none: the read times out).
Probed probe(const std::vector<std::string>& replies, PortAction action = PortAction::ask) {
    FakeSerialSystem serial;
    // The opened port leaves the factory as a unique_ptr, so the test has no hold on it
    // afterwards. The shared vector keeps the written strings readable whatever becomes of the
    // port.
    auto writes = std::make_shared<std::vector<std::string>>();
    serial.openable.push_back({"COM7", [replies, writes] {
                                   auto port = std::make_unique<FakePort>("COM7");
                                   for (const auto& r : replies) {
                                       port->reply(r);
                                   }
                                   port->on_write = [writes](const std::string& w) {
                                       writes->push_back(w);
                                   };
                                   return port;
                               }});
    Probed p;
    p.text = port_probe(serial, {"COM7", kChip, "", "", ""}, action);
    p.writes = *writes;
    p.opened = serial.opened.size();
    return p;
}

// Each row checks one piece of the text, so the same reply stands in two rows: once for the quoted
// reply, once for the version read from it. In the unreadable reply, "V-1.6" fills positions 0 to
// 4, which puts the byte 0xC3 at position 5. An empty reply list leads to the timeout text.
TEST(ReportPorts, OneVersionRequestAndWhatItsReplySays) {
    const struct {
        std::vector<std::string> replies;
        std::string says;
    } cases[] = {
        {{"VORLO3-1.85-1\r\n"}, "reply `VORLO3-1.85-1\\r\\n` after "},
        {{"VORLO3-1.85-1\r\n"}, ": firmware 1.85, edition code 1, TFT SERA\n"},
        {{"VORLO-1.6\r\n"}, ": firmware 1.6, edition no code, TFT MENDI\n"},
        {{"x-0.5-4\r\n"},
         ": firmware 0.5 (outside 1.0 to 3.0: the agent asks again), edition "
         "code 4, OLED TAMSO\n"},
        {{"garbage\r\n"}, ": holds no version"},
        {{"V-1.6\xC3\r\n"}, ": an unreadable reply: reply is not ASCII: byte 0xC3 at position 5"},
        {{}, "no reply line within 5.0 s (VORLO_READ_TIMEOUT_S)"},
    };
    for (const auto& c : cases) {
        const Probed p = probe(c.replies);
        EXPECT_NE(p.text.find("- Opens now: yes\n"), std::string::npos) << p.text;
        EXPECT_NE(p.text.find(c.says), std::string::npos) << p.text;
        // The request goes out exactly once in every case, also after a timeout or a reply without
        // a version.
        EXPECT_EQ(p.writes, std::vector<std::string>{"!#@#@"});
    }
}

// Both probes have a valid reply ready, so a missing request comes from the action and not from a
// silent port. A held port is not even opened; an open_only port is opened once and nothing is
// written to it.
TEST(ReportPorts, HeldPortsAreNotOpenedAndOthersAreNotAsked) {
    const Probed held = probe({"VORLO3-1.6-2"}, PortAction::held);
    EXPECT_EQ(held.opened, 0u);
    EXPECT_NE(held.text.find("not tried: the running agent uses it"), std::string::npos);
    const Probed other = probe({"VORLO3-1.6-2"}, PortAction::open_only);
    EXPECT_EQ(other.opened, 1u);
    EXPECT_TRUE(other.writes.empty());
    EXPECT_NE(other.text.find("- Version request: not sent"), std::string::npos) << other.text;
}

// With no factory in openable the open fails, and the text must carry both the reason and the
// advice that belongs to it.
TEST(ReportPorts, APortThatDoesNotOpenSaysWhy) {
    FakeSerialSystem serial;  // no port opens: NotFound
    const std::string text =
        port_probe(serial, {"COM9", kChip, "10c4", "ea60", "silabser"}, PortAction::ask);
    EXPECT_NE(text.find("- Opens now: no: "), std::string::npos) << text;
    EXPECT_NE(text.find("- What to do: The port is not there"), std::string::npos) << text;
}

// The models come back as one ascending, comma-separated string, empty when no rule fits. The
// short lower-case "cp210x" matches nothing, although kChip contains the same letters as "CP210x".
TEST(ReportPorts, ModelsWhoseRuleTakesADescription) {
    const struct {
        const char* description;
        const char* models;
    } cases[] = {
        {kChip, "1, 3, 4"},
        {"USB-SERIAL CH340", "2, 3, 5, 6, 7"},
        {"USB-Enhanced-SERIAL CH9102", "2, 3, 5, 6, 7"},
        {"USB Serial Device", "2, 5, 6, 7"},
        {"cp210x", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matching_models(c.description), c.models) << c.description;
    }
}

TEST(ReportPorts, SectionListsEveryPortAndTheFixedOneAndStopsWaitingAtItsDeadline) {
    FakeSerialSystem serial;
    serial.listings = {
        {{"COM3", kChip, "10c4", "ea60", "silabser"}, {"COM4", "Communications Port", "", "", ""}}};
    std::promise<void> release;
    // A shared_future can be copied, so the factory and the on_read callback it installs each hold
    // their own.
    std::shared_future<void> released = release.get_future().share();
    serial.openable.push_back({"COM3", [released] {
                                   auto port = std::make_unique<FakePort>("COM3");
                                   // A device that never answers, whatever the read timeout.
                                   port->on_read = [released] { released.wait(); };
                                   return port;
                               }});
    // No reply is scripted here: no model's rule takes this port's description, so it is opened
    // but not asked.
    serial.openable.push_back({"COM4", [] { return std::make_unique<FakePort>("COM4"); }});
    AgentConfig config;
    // COM8 is missing from the listing above, yet it must get a block of its own because it is the
    // fixed port. That also makes the agent leave COM3, although the rule of model 3 takes its
    // description.
    config.custom_comm = "COM8";
    const std::string text = ports_section(serial, config, false, after(0.3));
    // Released only after the section has returned, so it was the 0.3 s deadline that ended the
    // wait for COM3. The blocked read can now return.
    release.set_value();
    EXPECT_NE(text.find("- The system lists 2 ports"), std::string::npos) << text;
    EXPECT_NE(text.find("- Fixed port `COM8`: the agent uses only it"), std::string::npos) << text;
    EXPECT_NE(text.find("### `COM3`\n\n- Description: `" + std::string(kChip) +
                        "`\n- USB vendor:product: 10c4:ea60\n- Driver: silabser\n"
                        "- Discovery: the rule of models 1, 3, 4 takes it; the agent (model 3) "
                        "leaves it\n- Opens now / version request: Opening it or waiting for its "
                        "reply did not end within the report's time bound"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("### `COM4`\n\n- Description: `Communications Port`\n- USB vendor:product: "
                        "unknown\n- Driver: unknown\n- Discovery: no model's rule takes it; the "
                        "agent (model 3) leaves it\n- Opens now: yes\n- Version request: not sent"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("### `COM8`\n\n- Description: none\n"), std::string::npos) << text;
    EXPECT_NE(text.find("it is the fixed port; the agent (model 3) uses it"), std::string::npos)
        << text;
}

TEST(ReportSteps, StepsEndOrAreLeftBehindWithTheirLines) {
    // Created before the steps, so that even the first line a step prints is kept with that step
    // instead of going to the console.
    const StepLineRouter router;
    BoundedStep quick([] {
        console_line("a line of the step");
        return std::string("done");
    });
    const StepResult ended = quick.wait_until(after(5));
    EXPECT_TRUE(ended.finished);
    EXPECT_EQ(ended.text, "done");
    EXPECT_EQ(ended.lines, std::vector<std::string>{"a line of the step"});

    // An exception thrown in a step does not reach the waiting test; its message becomes the
    // step's text after "failed: ".
    BoundedStep failing([]() -> std::string { throw std::runtime_error("no such thing"); });
    EXPECT_EQ(failing.wait_until(after(5)).text, "failed: no such thing");

    std::promise<void> release;
    auto released = release.get_future().share();
    BoundedStep slow([released] {
        console_line("before the wait");
        released.wait();
        return std::string("late");
    });
    const StepResult cut = slow.wait_until(after(0.2));
    EXPECT_FALSE(cut.finished);
    EXPECT_EQ(cut.text, "");
    release.set_value();
    // A step that was cut off can be waited for again. The second result still holds the line
    // printed before the first wait, so reading a result does not use the lines up.
    const StepResult later = slow.wait_until(after(5));
    EXPECT_TRUE(later.finished);
    EXPECT_EQ(later.lines, std::vector<std::string>{"before the wait"});
}

// Steps that print on while the router goes away: what they printed under it
// stays with each step, and what they print after it reaches the console.
TEST(ReportSteps, StepsThatPrintWhileTheRouterGoesAwayKeepTheirLinesApart) {
    constexpr int kSteps = 4;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // Declared outside the router's block, so the handles outlive the router and can still be read
    // at the end.
    std::vector<BoundedStep> steps;
    {
        const StepLineRouter router;
        for (int i = 0; i < kSteps; ++i) {
            steps.emplace_back([i, released] {
                const std::string mine = "step " + std::to_string(i);
                // Printing in a loop until the release keeps all steps busy with console_line
                // while the router is being destroyed.
                while (released.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                    console_line(mine);
                }
                console_line(mine + " ends");
                return mine;
            });
        }
        for (BoundedStep& step : steps) {
            const Deadline bound = after(10);
            // A deadline of after(0) only polls. The router may not go before each step has a line
            // recorded, or the check for non-empty lines below could fail on a step that started
            // late; ten seconds bound the wait for each step.
            while (step.wait_until(after(0)).lines.empty() && after(0) < bound) {
                std::this_thread::yield();
            }
        }
    }
    std::vector<std::string> console;
    {
        // In place before the release, so every " ends" line is caught. Lines printed between the
        // router's end and this point are not captured, which is why only the " ends" lines are
        // counted.
        const ConsoleCapture capture([&console](std::string_view line) {
            console.emplace_back(line);  // one line at a time: the console's lock is held
        });
        release.set_value();
        for (BoundedStep& step : steps) {
            EXPECT_TRUE(step.wait_until(after(10)).finished);
        }
    }
    for (int i = 0; i < kSteps; ++i) {
        const StepResult result = steps[static_cast<std::size_t>(i)].wait_until(after(0));
        const std::string mine = "step " + std::to_string(i);
        EXPECT_EQ(result.text, mine);
        ASSERT_FALSE(result.lines.empty()) << mine;
        // Equality with the step's own text rules out two mix-ups: lines of another step, and the
        // step's " ends" line, which was printed after the router had gone.
        for (const std::string& line : result.lines) {
            ASSERT_EQ(line, mine);
        }
        EXPECT_EQ(std::count(console.begin(), console.end(), mine + " ends"), 1) << mine;
    }
    for (const std::string& line : console) {
        EXPECT_TRUE(line.starts_with("step ")) << line;
    }
}

// A step left behind outlives its handle and the router, and ends later
// without anything of theirs.
TEST(ReportSteps, AStepLeftBehindOutlivesItsHandleAndTheRouter) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // The step's handle is destroyed before the step ends, so the test learns of the end through
    // this promise. Shared ownership keeps it alive for the step.
    auto ended = std::make_shared<std::promise<std::string>>();
    std::future<std::string> end = ended->get_future();
    {
        const StepLineRouter router;
        BoundedStep step([released, ended] {
            console_line("before the wait");
            released.wait();
            console_line("after the router");
            // Set after the line above is printed: once the test sees the future ready, the
            // capture already has that line and may be removed.
            ended->set_value("ended");
            return std::string(200, 'x');  // a heap text for a state nobody waits on
        });
        const StepResult cut = step.wait_until(after(0.2));
        EXPECT_FALSE(cut.finished);
        EXPECT_EQ(cut.lines, std::vector<std::string>{"before the wait"});
    }
    std::vector<std::string> console;
    {
        const ConsoleCapture capture(
            [&console](std::string_view line) { console.emplace_back(line); });
        release.set_value();
        ASSERT_EQ(end.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(end.get(), "ended");
    }
    EXPECT_EQ(console, std::vector<std::string>{"after the router"});
}

TEST(ReportText, OutsideTextIsShownSafely) {
    EXPECT_EQ(code("VORLO3-1.6-2\r\n"), "`VORLO3-1.6-2\\r\\n`");
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    EXPECT_EQ(code(std::string("a\0b\x7f\xC3", 5)), "`a\\x00b\\x7F\\xC3`");
    EXPECT_EQ(code(""), "(empty)");
    // A backtick inside the text needs a longer delimiter, here two with spaces. In the fenced
    // block below, a line that starts with a fence is indented by one space so that it cannot be
    // taken for one.
    EXPECT_EQ(code("a`b"), "`` a`b ``");
    EXPECT_EQ(code("abcdef", 3), "`abc...`");
    EXPECT_EQ(fenced({}), "(none)\n");
    EXPECT_EQ(fenced({"x", "```y"}), "```\nx\n ```y\n```\n");
}

TEST(ReportText, SecretsStayOut) {
    EXPECT_EQ(without_quoted("wificonfig.ini, line 3: line 'password s3cret' has no \"=\""),
              "wificonfig.ini, line 3: line '...' has no \"...\"");
    // A quote that is never closed hides everything up to the end of the text.
    EXPECT_EQ(without_quoted("open 'quote"), "open '...");
    EXPECT_EQ(hide("pw s3cret and s3cret", "s3cret"), "pw (hidden) and (hidden)");
    EXPECT_EQ(hide("a 123 b", "123"), "a 123 b");  // too short to hide safely
    // Four characters are enough to be hidden, three are not. Matches do not overlap: eight
    // letters hold the secret twice, at 0 and at 4.
    EXPECT_EQ(hide("aaaaaaaa", "aaaa"), "(hidden)(hidden)");
}

}  // namespace
}  // namespace vorlo::agent::report
