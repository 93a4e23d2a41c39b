/*
 * Drives the version handshake against scripted serial ports and a fake clock. A test queues
 * replies on ports held by the link, calls request_version through run(), and then checks the
 * requests written, console lines, pauses, tray titles and the link state left behind. Passes
 * repeat, a second apart, until a version in range ends them, while a vanished port or an empty
 * port list returns early. Ports that fail beside a working display are dropped from the link, so
 * references to them must not be used after run(). The reply parser and the edition labels are
 * tested on their own first.
 */
#include "agent/link/handshake.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_port.hpp"

namespace vorlo::agent {
namespace {

using platform::SerialError;
using testing::FakeClock;
using testing::FakePort;

// No reply at all to that request: the port's read runs out (Timeout).
constexpr const char* kSilent = "<silent>";

// Keeps the titles in the order they were set and ignores menu refreshes.
class RecordingTray final : public TrayHost {
  public:
    void set_title(const std::string& t) override { titles.push_back(t); }
    void request_menu_refresh() override {}
    std::vector<std::string> titles;
};

TEST(VersionReply, Fields) {
    struct Case {
        // The reply is split at dashes: the second field must be a number, the third is an
        // optional whole-number edition code. Blanks around a field and further fields are
        // ignored, so "X- 1.60 -4-extra-9" gives 1.6 and 4.
        const char* line;
        bool ok;
        double version;
        int code;
        // Tells a missing code from a real one, since editioncode is 0 when there is none.
        bool has_code;
    };
    const Case cases[] = {
        {"VORLO3-1.6-2\r\n", true, 1.6, 2, true},
        {"X-1.6\n", true, 1.6, 0, false},
        {"X- 1.60 -4-extra-9\n", true, 1.6, 4, true},
        {"X-2-2.0\n", true, 2.0, 0, false},  // 2.0 is no whole number
        {"X-0.5-1\n", true, 0.5, 1, true},   // out of range is still read
        {"-1.7-\n", true, 1.7, 0, false},
        {"no dash at all\n", false, 0, 0, false},
        {"X-abc-2\n", false, 0, 0, false},
        {"X--2\n", false, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = parse_version_reply(c.line);
        // The range of the version is not judged here: 0.5 parses, and it is the handshake that
        // turns it down.
        ASSERT_EQ(r.has_value(), c.ok);
        if (r) {
            EXPECT_DOUBLE_EQ(r->version, c.version);
            EXPECT_EQ(r->editioncode, c.code);
            EXPECT_EQ(r->has_code, c.has_code);
        }
    }
}

TEST(VersionReply, EditionLabels) {
    EXPECT_EQ(edition_label(2), "TFT KALO");
    EXPECT_EQ(edition_label(1), "TFT SERA");
    EXPECT_EQ(edition_label(4), "OLED TAMSO");
    // Codes without a label of their own, here 0 and 3, share the MENDI label. A reply without a
    // code thus gets it too.
    EXPECT_EQ(edition_label(0), "TFT MENDI");
    EXPECT_EQ(edition_label(3), "TFT MENDI");
}

struct HandshakeFixture : ::testing::Test {
    AgentConfig config;
    DeviceLink link;
    RecordingTray tray;
    FakeClock clock;
    std::vector<std::string> lines;
    // Declared after lines because its callback writes into them: members are destroyed in reverse
    // order, so the capture ends before the vector does.
    ConsoleCapture capture{[this](std::string_view l) { lines.emplace_back(l); }};

    // Registers the port in the open list, the name list and the counter together, since the
    // handshake keeps the three in step. The link owns the port, so the returned reference lasts
    // only until the port is removed from comm_ser.
    FakePort& add_port(const std::string& name) {
        auto port = std::make_unique<FakePort>(name);
        FakePort& ref = *port;
        link.comm_ser.push_back(std::move(port));
        link.foundser.push_back(name);
        link.numberofdevice.fetch_add(1);
        return ref;
    }
    // A port that answers the n-th version request with answers[n] (the last
    // one repeating); kSilent sends nothing.
    FakePort& scripted(const std::string& name, std::vector<std::string> answers) {
        FakePort& p = add_port(name);
        // n lives in the lambda and counts requests. With two answers, the requests use index 0,
        // 1, 1 and so on. The list must not be empty, or size() - 1 would wrap around.
        p.on_write = [&p, answers, n = std::size_t{0}](const std::string&) mutable {
            const std::string& a = answers[std::min(n++, answers.size() - 1)];
            if (a != kSilent) {
                p.reply(a);
            }
        };
        return p;
    }
    // Puts the version back to the start value as well, because a known version would make the
    // next run() return without asking. Edition code and submodel keep their old values.
    void reset_link() {
        link.comm_ser.clear();
        link.foundser.clear();
        link.foreign.clear();
        link.numberofdevice = 0;
        link.hwver = kStartVersion;
    }
    HandshakeResult run() { return request_version(config, link, tray, clock); }
    std::vector<std::string> open_names() const {
        std::vector<std::string> names;
        for (const auto& p : link.comm_ser) {
            names.push_back(p->name());
        }
        return names;
    }
    long retries() const { return std::count(lines.begin(), lines.end(), "Retrying"); }
};

TEST_F(HandshakeFixture, ReplyWithEditionTwoAndCrLf) {
    FakePort& p = add_port("COM3");
    p.reply("VORLO-1.6-2\r\n");
    EXPECT_EQ(run(), HandshakeResult::Known);
    EXPECT_EQ(p.writes, std::vector<std::string>{"!#@#@"});
    // The bare "2" is the edition code, printed before its name; the line ending does not get into
    // it.
    EXPECT_EQ(lines, (std::vector<std::string>{"Sending version request to COM3", "2",
                                               "KALO version", "Hardware Version : 1.6"}));
    EXPECT_DOUBLE_EQ(link.hwver.load(), 1.6);
    EXPECT_EQ(link.editioncode.load(), 2);
    EXPECT_EQ(link.submodel.load(), "TFT KALO");
    EXPECT_EQ(tray.titles,
              std::vector<std::string>{"Found USB Vorlo (FW=1.6 TFT KALO) on port COM3"});
    EXPECT_EQ(link.connectstatus.load(), "Found product(s) (FW=1.6 TFT KALO) on port COM3");
}

TEST_F(HandshakeFixture, NoFieldThreeAndTheVersionText) {
    config.model = 1;  // models other than 2 and 3 keep "Connecting..."
    add_port("COM3").reply("X-2\n");
    EXPECT_EQ(run(), HandshakeResult::Known);
    // Without a third field no code line is printed, and the version 2 is shown as "2.0".
    EXPECT_EQ(lines, (std::vector<std::string>{"Sending version request to COM3", "MENDI version",
                                               "Hardware Version : 2.0"}));
    EXPECT_EQ(tray.titles,
              std::vector<std::string>{"Found USB Vorlo (FW=2.0 TFT MENDI) on port COM3"});
    EXPECT_EQ(link.connectstatus.load(), "Connecting...");
}

TEST_F(HandshakeFixture, ReplyWithoutDashRetriesAfterAPause) {
    FakePort& p = add_port("COM3");
    p.reply("hello\n");
    p.reply("V-1.5-1\n");
    EXPECT_EQ(run(), HandshakeResult::Known);
    // One request per pass: the first reply has no dash and costs a pass, the second settles the
    // version.
    EXPECT_EQ(p.writes.size(), 2u);
    EXPECT_EQ(lines, (std::vector<std::string>{"Sending version request to COM3", "Retrying",
                                               "Sending version request to COM3", "1",
                                               "SERA version", "Hardware Version : 1.5"}));
    EXPECT_EQ(clock.sleeps, std::vector<double>{1.0});
}

// A device that answers at once but not usefully: one pass a second, one
// "Retrying" a pass (none for a version out of range), never a spin.
TEST_F(HandshakeFixture, UselessAnswersPauseASecondBetweenPasses) {
    struct Case {
        const char* name;
        std::string bad;
        // A version out of range was readable, so it prints no "Retrying", yet it costs a pass and
        // a pause like the others.
        long retries_per_pass;
    };
    const Case cases[] = {
        {"garbage", "hello", 1},          {"empty line", "", 1},
        {"non-ASCII", "V-\xC3\xA9-2", 1}, {"no number", "V-x.y-2", 1},
        {"below range", "V-0.5-2", 0},    {"above range", "V-99", 0},
        {"silent", kSilent, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_link();
        lines.clear();
        clock.sleeps.clear();
        // Three useless answers and one good one make four requests with three pauses between
        // them. The port is not dropped, so p may still be read after run().
        FakePort& p = scripted("COM3", {c.bad, c.bad, c.bad, "V-1.6"});
        EXPECT_EQ(run(), HandshakeResult::Known);
        EXPECT_EQ(p.writes.size(), 4u);
        EXPECT_EQ(clock.sleeps, (std::vector<double>{1.0, 1.0, 1.0}));
        EXPECT_EQ(retries(), 3 * c.retries_per_pass);
        EXPECT_DOUBLE_EQ(link.hwver.load(), 1.6);
        EXPECT_EQ(open_names(), std::vector<std::string>{"COM3"});  // a single port stays
    }
}

TEST_F(HandshakeFixture, LastPortOfAPassDecidesAndOutOfRangeAsksBothAgain) {
    FakePort& a = add_port("A");
    FakePort& b = add_port("B");
    a.reply("V-1.6-2\n");
    b.reply("V-0.5-4\n");
    a.reply("V-1.6-2\n");
    b.reply("V-1.8\n");
    // In the first pass B's 0.5 comes last and overrules A's good 1.6, so both are asked again. In
    // the second pass B's 1.8 replaces A's 1.6, and without a code the label is MENDI.
    EXPECT_EQ(run(), HandshakeResult::Known);
    EXPECT_EQ(a.writes.size(), 2u);
    EXPECT_EQ(b.writes.size(), 2u);
    EXPECT_EQ(clock.sleeps, std::vector<double>{1.0});
    EXPECT_EQ(open_names(), (std::vector<std::string>{"A", "B"}));  // an answer is no failure
    EXPECT_DOUBLE_EQ(link.hwver.load(), 1.8);
    EXPECT_EQ(link.submodel.load(), "TFT MENDI");
    EXPECT_EQ(tray.titles.back(), "Found USB Vorlo (FW=1.8 TFT MENDI) on port B");
}

TEST_F(HandshakeFixture, UnreadableSecondReplyAfterAGoodFirstEndsTheHandshake) {
    FakePort& a = add_port("A");
    FakePort& b = add_port("B");
    a.reply("V-1.6-2\n");
    b.reply("V-\xC3\xA9-2\n");  // a byte above 127
    EXPECT_EQ(run(), HandshakeResult::Known);
    // B's reply cannot be read, which counts as a failure and not as a version out of range. A's
    // 1.6 therefore stands, no second pass follows, and B is dropped.
    EXPECT_EQ(lines[lines.size() - 2], "Retrying");
    EXPECT_EQ(lines.back(), "No display on B, leaving it out until it is unplugged");
    EXPECT_DOUBLE_EQ(link.hwver.load(), 1.6);
    EXPECT_EQ(tray.titles, std::vector<std::string>{"Found USB Vorlo (FW=1.6 TFT KALO) on port A"});
    EXPECT_EQ(open_names(), std::vector<std::string>{"A"});
}

// Every pass asks every port once; a port that fails in a pass in which
// another port gives a version in range is no display and is left out.
TEST_F(HandshakeFixture, PassesAskEveryPortAndLeaveOutWhatIsNoDisplay) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> answers;  // per port A, B, C
        // Requests expected per port. A port dropped in the first pass is not asked in the second,
        // hence the 1 between two 2s in the last case.
        std::vector<std::size_t> writes;
        std::vector<std::string> kept;
        std::size_t passes;
        double hwver;
    };
    // In "both fail, then one answers" nobody is dropped after the first pass, as no port has
    // proved to be a display. In the second pass B gives 1.7, and only then is A dropped.
    const Case cases[] = {
        {"silent first port", {{kSilent}, {"V-1.6-2"}}, {1, 1}, {"B"}, 1, 1.6},
        {"garbage first port", {{"hello"}, {"V-1.6-2"}}, {1, 1}, {"B"}, 1, 1.6},
        {"both fail, then one answers", {{"x", "x"}, {"", "V-1.7"}}, {2, 2}, {"B"}, 2, 1.7},
        {"nobody answers for a while: nobody left out",
         {{"x", "x", "x", "V-1.6"}, {kSilent, kSilent, kSilent, "V-1.6"}},
         {4, 4},
         {"A", "B"},
         4,
         1.6},
        {"a later port out of range: another pass without the failed one",
         {{"V-1.6", "V-1.6"}, {"junk"}, {"V-0.5", "V-1.7"}},
         {2, 1, 2},
         {"A", "C"},
         2,
         1.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_link();
        lines.clear();
        clock.sleeps.clear();
        const std::vector<std::string> names{"A", "B", "C"};
        // The number of answer lists sets the number of ports; names must hold at least that many.
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            scripted(names[i], c.answers[i]);
        }
        EXPECT_EQ(run(), HandshakeResult::Known);
        std::vector<std::size_t> writes;
        std::vector<std::string> foreign;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            // Left-out ports are closed: count their requests on the console.
            writes.push_back(static_cast<std::size_t>(
                std::count(lines.begin(), lines.end(), "Sending version request to " + names[i])));
            // What is not kept must turn up in link.foreign, in port order.
            if (std::find(c.kept.begin(), c.kept.end(), names[i]) == c.kept.end()) {
                foreign.push_back(names[i]);
            }
        }
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(open_names(), c.kept);
        // The name list and the counter must shrink along with the open ports.
        EXPECT_EQ(link.foundser, c.kept);
        EXPECT_EQ(link.numberofdevice.load(), static_cast<int>(c.kept.size()));
        EXPECT_EQ(link.foreign, foreign);
        // Pauses fall only between passes, so a single pass has none.
        EXPECT_EQ(clock.sleeps, std::vector<double>(c.passes - 1, 1.0));
        EXPECT_DOUBLE_EQ(link.hwver.load(), c.hwver);
    }
}

TEST_F(HandshakeFixture, PortThatWentAwayGoesBackToDiscovery) {
    FakePort& p = add_port("A");
    p.on_empty = SerialError::Kind::HangUp;
    EXPECT_EQ(run(), HandshakeResult::PortGone);
    EXPECT_EQ(lines, (std::vector<std::string>{"Sending version request to A", "Retrying"}));
    // The version keeps its start value, so the next handshake asks again.
    EXPECT_DOUBLE_EQ(link.hwver.load(), 0.9);
    EXPECT_TRUE(clock.sleeps.empty());  // discovery pauses instead

    // A port that went away beside a display is not judged: the exchange
    // finds it gone and discovery runs again.
    reset_link();
    lines.clear();
    add_port("A").on_empty = SerialError::Kind::HangUp;
    add_port("B").reply("V-1.6");
    EXPECT_EQ(run(), HandshakeResult::Known);
    EXPECT_EQ(open_names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(link.foreign.empty());
}

TEST_F(HandshakeFixture, KnownVersionAsksNothing) {
    // A version other than the start value ends the handshake before anything is written or
    // printed.
    link.hwver = 1.6;
    FakePort& p = add_port("A");
    EXPECT_EQ(run(), HandshakeResult::Known);
    EXPECT_TRUE(p.writes.empty());
    EXPECT_TRUE(lines.empty());
    link.hwver = 0.9;
    // Only the open list is emptied; the name list and counter still hold port A. NoPorts
    // therefore depends on comm_ser. The version had to go back to 0.9 first, or the result would
    // be Known again.
    link.comm_ser.clear();
    EXPECT_EQ(run(), HandshakeResult::NoPorts);
}

}  // namespace
}  // namespace vorlo::agent
