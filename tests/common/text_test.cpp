/*
 * Checks the text helpers for padding, cutting, trimming and number conversion. Widths and counts
 * are in UTF-8 characters, so "\xC3\xA9t\xC3\xA9" is three wide although it has five bytes.
 */
#include "common/text.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vorlo {
namespace {

struct PadCase {
    std::string text;
    std::size_t width;
    std::string left;
    std::string right;
};

// space_pad puts the blanks in front and space_pad_str puts them behind; text already as wide as
// asked comes back whole.
TEST(Padding, PadsToWidthAndNeverCuts) {
    const PadCase cases[] = {
        {"7", 3, "  7", "7  "},
        {"", 2, "  ", "  "},
        {"abc", 3, "abc", "abc"},
        {"abcdef", 3, "abcdef", "abcdef"},
        {"-5", 4, "  -5", "-5  "},
        // widths count characters, not bytes
        {"\xC3\xA9t\xC3\xA9", 5, "  \xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9  "},
        {"\xE2\x84\xA2", 1, "\xE2\x84\xA2", "\xE2\x84\xA2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(space_pad(c.text, c.width), c.left) << c.text;
        EXPECT_EQ(space_pad_str(c.text, c.width), c.right) << c.text;
    }
}

TEST(Padding, IntegersInPlainDecimal) {
    EXPECT_EQ(space_pad(std::int64_t{42}, 4), "  42");
    EXPECT_EQ(space_pad(std::int64_t{-12}, 2), "-12");
    EXPECT_EQ(space_pad(std::int64_t{1234567}, 3), "1234567");
    EXPECT_EQ(space_pad_str(std::int64_t{-3}, 4), "-3  ");
}

TEST(Text, CharCountAndCut) {
    EXPECT_EQ(char_count("\xC3\xA9t\xC3\xA9"), 3u);
    EXPECT_EQ(cut_chars("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
    EXPECT_EQ(cut_chars("abc", 10), "abc");
    EXPECT_EQ(cut_chars("abc", 0), "");
}

// Values a plain cast could not convert have fixed results: NaN gives 0, and 1e300 stops at the
// largest 64-bit integer.
TEST(Text, WholeCutsTowardZero) {
    EXPECT_EQ(whole(37.9), 37);
    EXPECT_EQ(whole(-37.9), -37);
    EXPECT_EQ(whole(0.999), 0);
    EXPECT_EQ(whole(std::nan("")), 0);
    EXPECT_EQ(whole(1e300), INT64_MAX);
}

TEST(Text, Trim) {
    EXPECT_EQ(trim("  a b \r\n"), "a b");
    EXPECT_EQ(trim(" \t "), "");
}

}  // namespace
}  // namespace vorlo
