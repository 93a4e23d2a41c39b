#include "agent/link/handshake.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console.hpp"
#include "tests/support/fake_port.hpp"

namespace vorlo::agent {
namespace {

using platform::SerialError;
using testing::FakePort;

class RecordingTray final : public TrayHost {
  public:
    void set_title(const std::string& t) override { titles.push_back(t); }
    void request_menu_refresh() override {}
    std::vector<std::string> titles;
};

TEST(VersionReply, Fields) {
    struct Case {
        const char* line;
        bool ok;
        double version;
        int code;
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
    EXPECT_EQ(edition_label(0), "TFT MENDI");
    EXPECT_EQ(edition_label(3), "TFT MENDI");
}

struct HandshakeFixture : ::testing::Test {
    AgentConfig config;
    DeviceLink link;
    RecordingTray tray;
    std::vector<std::string> lines;
    ConsoleCapture capture{[this](std::string_view l) { lines.emplace_back(l); }};

    FakePort& add_port(const std::string& name) {
        auto port = std::make_unique<FakePort>(name);
        FakePort& ref = *port;
        link.comm_ser.push_back(std::move(port));
        return ref;
    }
};

TEST_F(HandshakeFixture, ReplyWithEditionTwoAndCrLf) {
    FakePort& p = add_port("COM3");
    p.reply("VORLO-1.6-2\r\n");
    EXPECT_EQ(request_version(config, link, tray), HandshakeResult::Known);
    EXPECT_EQ(p.writes, std::vector<std::string>{"!#@#@"});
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
    EXPECT_EQ(request_version(config, link, tray), HandshakeResult::Known);
    EXPECT_EQ(lines, (std::vector<std::string>{"Sending version request to COM3", "MENDI version",
                                               "Hardware Version : 2.0"}));
    EXPECT_EQ(tray.titles,
              std::vector<std::string>{"Found USB Vorlo (FW=2.0 TFT MENDI) on port COM3"});
    EXPECT_EQ(link.connectstatus.load(), "Connecting...");
}

TEST_F(HandshakeFixture, ReplyWithoutDashRetriesAtOnce) {
    FakePort& p = add_port("COM3");
    p.reply("hello\n");
    p.reply("V-1.5-1\n");
    EXPECT_EQ(request_version(config, link, tray), HandshakeResult::Known);
    EXPECT_EQ(p.writes.size(), 2u);
    EXPECT_EQ(lines, (std::vector<std::string>{"Sending version request to COM3", "Retrying",
                                               "Sending version request to COM3", "1",
                                               "SERA version", "Hardware Version : 1.5"}));
}

TEST_F(HandshakeFixture, LastPortOfAPassDecidesAndOutOfRangeAsksBothAgain) {
    FakePort& a = add_port("A");
    FakePort& b = add_port("B");
    a.reply("V-1.6-2\n");
    b.reply("V-0.5-4\n");
    a.reply("V-1.6-2\n");
    b.reply("V-1.8\n");
    EXPECT_EQ(request_version(config, link, tray), HandshakeResult::Known);
    EXPECT_EQ(a.writes.size(), 2u);
    EXPECT_EQ(b.writes.size(), 2u);
    EXPECT_DOUBLE_EQ(link.hwver.load(), 1.8);
    EXPECT_EQ(link.submodel.load(), "TFT MENDI");
    EXPECT_EQ(tray.titles.back(), "Found USB Vorlo (FW=1.8 TFT MENDI) on port B");
}

TEST_F(HandshakeFixture, UnreadableSecondReplyAfterAGoodFirstEndsTheHandshake) {
    FakePort& a = add_port("A");
    FakePort& b = add_port("B");
    a.reply("V-1.6-2\n");
    b.reply("V-\xC3\xA9-2\n");  // a byte above 127
    EXPECT_EQ(request_version(config, link, tray), HandshakeResult::Known);
    EXPECT_EQ(lines.back(), "Retrying");
    EXPECT_DOUBLE_EQ(link.hwver.load(), 1.6);
    EXPECT_EQ(tray.titles, std::vector<std::string>{"Found USB Vorlo (FW=1.6 TFT KALO) on port A"});
}

TEST_F(HandshakeFixture, FailingPortEndsThePassBeforeTheNextPort) {
    FakePort& a = add_port("A");
    FakePort& b = add_port("B");
    // A silent device: the bounded read runs out (Timeout), then it answers.
    a.on_write = [&a, n = 0](const std::string&) mutable {
        if (n++ > 0) {
            a.reply("V-1.6\n");
        }
    };
    b.reply("V-1.7\n");
    EXPECT_EQ(request_version(config, link, tray), HandshakeResult::Known);
    EXPECT_EQ(a.writes.size(), 2u);
    EXPECT_EQ(b.writes.size(), 1u);  // not asked in the broken pass
    EXPECT_EQ(lines[0], "Sending version request to A");
    EXPECT_EQ(lines[1], "Retrying");
    EXPECT_DOUBLE_EQ(link.hwver.load(), 1.7);
}

TEST_F(HandshakeFixture, PortThatWentAwayGoesBackToDiscovery) {
    FakePort& p = add_port("A");
    p.on_empty = SerialError::Kind::HangUp;
    EXPECT_EQ(request_version(config, link, tray), HandshakeResult::PortGone);
    EXPECT_EQ(lines, (std::vector<std::string>{"Sending version request to A", "Retrying"}));
    EXPECT_DOUBLE_EQ(link.hwver.load(), 0.9);
}

TEST_F(HandshakeFixture, KnownVersionAsksNothing) {
    link.hwver = 1.6;
    FakePort& p = add_port("A");
    EXPECT_EQ(request_version(config, link, tray), HandshakeResult::Known);
    EXPECT_TRUE(p.writes.empty());
    EXPECT_TRUE(lines.empty());
    link.hwver = 0.9;
    link.comm_ser.clear();
    EXPECT_EQ(request_version(config, link, tray), HandshakeResult::NoPorts);
}

}  // namespace
}  // namespace vorlo::agent
