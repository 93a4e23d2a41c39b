/*
 * Checks how device replies are classified and how version numbers are read, printed and limited.
 * The reply tests feed raw lines, line ends included, to the predicates; the version tests cover
 * parsing to an optional value, where unusable text gives nullopt, and the way back to text.
 */
#include "common/protocol.hpp"

#include <gtest/gtest.h>

#include "common/version.hpp"

namespace vorlo {
namespace {

// Matching is case-sensitive, and an acknowledgement may sit inside a longer word. NACK therefore
// counts as acknowledged and not as refused, although it starts with N; a line can also be
// neither, such as "hello".
TEST(ReplyTests, StatusAckRefusalAndOther) {
    struct Case {
        const char* line;
        bool ack;
        bool refused;
    };
    const Case cases[] = {
        {"ACK\r\n", true, false}, {"OK\n", true, false},
        {"NACK\n", true, false},  // "ACK" inside a word that starts with "N"
        {"N\n", false, true},     {"NO\n", false, true},
        {"ack\n", false, false},  {"n\n", false, false},
        {"\n", false, false},     {"hello\n", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_acknowledged(c.line), c.ack) << c.line;
        EXPECT_EQ(status_refused(c.line), c.refused) << c.line;
    }
}

TEST(ReplyTests, CoreGpuAndSettings) {
    EXPECT_TRUE(frame_acknowledged("ACK\n"));
    EXPECT_FALSE(frame_acknowledged("OK\n"));
    EXPECT_TRUE(settings_acknowledged("xxACKCONFIGxx\n"));
    EXPECT_FALSE(settings_acknowledged("ACK\n"));
    EXPECT_FALSE(settings_acknowledged("ackconfig\n"));
}

// 0x7F is the last ASCII value and passes; 0x80 is the first that throws.
TEST(ReplyTests, NonAsciiByteFails) {
    EXPECT_NO_THROW(check_reply_ascii("ACK\x7F\r\n"));
    EXPECT_THROW(check_reply_ascii("AC\x80K\n"), NonAsciiReply);
    EXPECT_THROW(check_reply_ascii("\xC3\xA9"), NonAsciiReply);
}

TEST(Version, ParseDecimal) {
    EXPECT_EQ(parse_decimal("1.6"), 1.6);
    EXPECT_EQ(parse_decimal(" 1.60\r\n"), 1.6);
    EXPECT_EQ(parse_decimal("2"), 2.0);
    EXPECT_EQ(parse_decimal("+1.5"), 1.5);
    EXPECT_EQ(parse_decimal("-0.5"), -0.5);
    EXPECT_EQ(parse_decimal(""), std::nullopt);
    EXPECT_EQ(parse_decimal("1.6x"), std::nullopt);
    EXPECT_EQ(parse_decimal("abc"), std::nullopt);
    // Some number parsers accept "inf"; here it has to be rejected like other words.
    EXPECT_EQ(parse_decimal("inf"), std::nullopt);
}

TEST(Version, ParseWhole) {
    EXPECT_EQ(parse_whole("2"), 2);
    EXPECT_EQ(parse_whole(" 4\r\n"), 4);
    EXPECT_EQ(parse_whole("2.0"), std::nullopt);
    EXPECT_EQ(parse_whole(""), std::nullopt);
    EXPECT_EQ(parse_whole("x"), std::nullopt);
}

TEST(Version, TextIsShortestWithOneDecimal) {
    EXPECT_EQ(version_text(1.60), "1.6");
    EXPECT_EQ(version_text(2), "2.0");
    EXPECT_EQ(version_text(1.85), "1.85");
    EXPECT_EQ(version_text(0.9), "0.9");
    EXPECT_EQ(version_text(10), "10.0");
}

// Both ends belong to the range, 1.0 as well as 3.0.
TEST(Version, Range) {
    EXPECT_TRUE(version_in_range(1.0));
    EXPECT_TRUE(version_in_range(3.0));
    EXPECT_FALSE(version_in_range(0.9));
    EXPECT_FALSE(version_in_range(3.01));
}

}  // namespace
}  // namespace vorlo
