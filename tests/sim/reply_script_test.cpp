/*
 * Checks how reply lists given as text become the steps the simulator answers with, and how the
 * command line carries such lists. In a ReplyScript, commas separate the replies to successive
 * frames and "+" joins steps within one reply. config_reply() reads its list differently: there
 * the comma-separated items together form a single reply. The option tests then look at parsed
 * scripts through reply_for().
 */
#include "tools/vorlo-sim/reply_script.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tools/vorlo-sim/sim_options.hpp"

namespace vorlo::sim {
namespace {

// Shortens the expected values below; a Reply is compared step by step, by type and text.
ReplyStep line(std::string text) {
    return {ReplyStep::Type::Line, std::move(text)};
}
const ReplyStep kHangup{ReplyStep::Type::Hangup, ""};

TEST(ReplyScript, ItemsApplyToSuccessiveFramesAndTheLastRepeats) {
    ReplyScript s = ReplyScript::parse("N+N+N+ACK,OK,text:,nonascii,silent,text:BUSY+hangup");
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s.reply_for(0), (Reply{line("N"), line("N"), line("N"), line("ACK")}));
    EXPECT_EQ(s.reply_for(1), (Reply{line("OK")}));
    // "text:" sends an empty line, which is still one step, while "silent" below gives a reply
    // with no steps at all.
    EXPECT_EQ(s.reply_for(2), (Reply{line("")}));
    // The lone byte C3 opens a two-byte UTF-8 character that never comes, so the line is not valid
    // UTF-8.
    EXPECT_EQ(s.reply_for(3), (Reply{line("ACK\xC3")}));
    EXPECT_EQ(s.reply_for(4), Reply{});
    EXPECT_EQ(s.reply_for(5), (Reply{line("BUSY"), kHangup}));
    EXPECT_EQ(s.reply_for(99), s.reply_for(5));
}

TEST(ReplyScript, ChatterKeepsTalkingAfterTheLinesBeforeIt) {
    ReplyScript s = ReplyScript::parse("N+chatter:BUSY,chatter:");
    EXPECT_EQ(s.reply_for(0), (Reply{line("N"), {ReplyStep::Type::Chatter, "BUSY"}}));
    EXPECT_EQ(s.reply_for(1), (Reply{{ReplyStep::Type::Chatter, ""}}));
}

TEST(ReplyScript, UnknownItemsAreRejected) {
    // Item names are case-sensitive, and an empty item is an error in the middle of a list as well
    // as after a "+". "count:3" is refused here although config_reply() knows "count:".
    for (const char* list : {"", "ack", "ACK,,OK", "ACK+", "count:3", "lines:2"}) {
        EXPECT_THROW(ReplyScript::parse(list), std::invalid_argument) << list;
    }
}

TEST(ConfigReply, LinesThenAckconfig) {
    EXPECT_EQ(config_reply(""), (Reply{line("ACKCONFIG")}));
    // A bare word is sent as it stands here, where ReplyScript::parse() would reject it. ACKCONFIG
    // is added at the end without being listed.
    EXPECT_EQ(config_reply("hello,text:world,nonascii"),
              (Reply{line("hello"), line("world"), line("CONFIG\xC3"), line("ACKCONFIG")}));
    // "silent" and "hangup" both end the reply early: no ACKCONFIG follows, and "two" is dropped.
    EXPECT_EQ(config_reply("one,silent,two"), (Reply{line("one")}));
    EXPECT_EQ(config_reply("one,hangup"), (Reply{line("one"), kHangup}));
    Reply counted = config_reply("count:101");
    // 101 numbered lines and the closing ACKCONFIG. Numbering starts at 1, so index 100 holds
    // "CONFIG WAIT 101".
    ASSERT_EQ(counted.size(), 102u);
    EXPECT_EQ(counted[0], line("CONFIG WAIT 1"));
    EXPECT_EQ(counted[100], line("CONFIG WAIT 101"));
    EXPECT_EQ(counted[101], line("ACKCONFIG"));
    EXPECT_THROW(config_reply("count:x"), std::invalid_argument);
}

TEST(SimOptions, CommandLine) {
    SimOptions d = parse_options({});
    EXPECT_EQ(d.ports, 1);
    EXPECT_EQ(d.version_line, "VORLO3-1.6-2");
    EXPECT_EQ(d.status_replies.reply_for(0), (Reply{line("ACK")}));
    EXPECT_EQ(d.config_reply, (Reply{line("ACKCONFIG")}));

    SimOptions o =
        parse_options({"--link", "a", "--link=b", "--status-replies", "N,ACK", "--hangup-after",
                       "3", "--replug-after=0.5", "--json", "--quiet", "--version-line", "X-1.1"});
    // No --ports was given, so the two links set the number. An explicit --ports may exceed the
    // number of links but not fall below it, as the cases further down show.
    EXPECT_EQ(o.ports, 2);
    EXPECT_EQ(o.links, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(o.status_replies.reply_for(1), (Reply{line("ACK")}));
    EXPECT_EQ(o.hangup_after, 3u);
    EXPECT_EQ(o.replug_after, 0.5);
    EXPECT_TRUE(o.json && o.quiet && !o.panel);
    EXPECT_EQ(o.version_line, "X-1.1");
    EXPECT_EQ(parse_options({"--ports", "3", "--link", "a"}).ports, 3);
    EXPECT_FALSE(d.version_replies);
    auto v = parse_options({"--version-replies", "text:VORLO3,silent,text:VORLO3-1.6"});
    ASSERT_TRUE(v.version_replies);
    EXPECT_EQ(v.version_replies->reply_for(2), (Reply{line("VORLO3-1.6")}));

    const std::vector<std::vector<std::string>> bad = {
        {"--ports", "0"},
        {"--ports"},
        {"--ports", "1", "--link", "a", "--link", "b"},
        {"--hangup-after", "0"},
        {"--json=1"},
        {"--frobnicate"},
        {"--core-replies", "maybe"},
    };
    // Each list needs at least one argument, because the failure message reads args[0].
    for (const auto& args : bad) {
        EXPECT_THROW(parse_options(args), std::invalid_argument) << args[0];
    }
}

}  // namespace
}  // namespace vorlo::sim
