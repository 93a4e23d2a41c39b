#include "common/text_decode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorlo {
namespace {

TEST(DecodeText, UnicodeWhenValidElseWindows1252) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"plain ASCII\r\n", "plain ASCII\r\n"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // the byte-order mark is dropped
        {"\xEF\xBB\xBFk", "k"},
        {"\xEF\xBB\xBF", ""},
        // one invalid byte makes the whole text Windows-1252
        {"caf\xE9", "caf\xC3\xA9"},
        {"\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},
        {"\x80\x85\x91\x92\x9F", "\xE2\x82\xAC\xE2\x80\xA6\xE2\x80\x98\xE2\x80\x99\xC5\xB8"},
        // undefined bytes become the control characters of the same number
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
        // overlong forms, surrogates, values past U+10FFFF and cut sequences are not UTF-8
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
        {"a\xE2\x82", "a\xC3\xA2\xE2\x80\x9A"},
        // with the mark, only the stray bytes are Windows-1252
        {"\xEF\xBB\xBF\xC3\xA9\xE9", "\xC3\xA9\xC3\xA9"},
        // NUL and other control bytes pass through
        {std::string("a\0b\x7F", 4), std::string("a\0b\x7F", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string text = decode_text(c.bytes);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(is_valid_utf8(text));
    }
}

TEST(DecodeText, EveryByteDecodesToValidText) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_TRUE(is_valid_utf8(windows1252_to_utf8(one))) << b;
        EXPECT_TRUE(is_valid_utf8(decode_text("\xEF\xBB\xBF" + one))) << b;
    }
}

TEST(TrimWhiteSpace, AllUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {" a b ", "a b"},
        {"\xC2\xA0x\xC2\xA0", "x"},                                  // U+00A0
        {"\xC2\x85x\xE1\x9A\x80", "x"},                              // U+0085, U+1680
        {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\xAF", "x"},              // U+2000, U+200A, U+202F
        {"\xE2\x80\xA8\xE2\x80\xA9x\xE2\x81\x9F", "x"},              // U+2028, U+2029, U+205F
        {"\xE3\x80\x80x\xE3\x80\x80 ", "x"},                         // U+3000
        {"x\xC2\xA0y", "x\xC2\xA0y"},                                // inside stays
        {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},  // U+200B, U+FEFF are not
        {"\xE2\x80\x8Cx", "\xE2\x80\x8Cx"},                          // U+200C is not
        {"\xC3\xA0", "\xC3\xA0"},                                    // a letter ending in 0xA0
        {"\xE2\x82\xA0", "\xE2\x82\xA0"},                            // U+20A0 ends like U+00A0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trim_white_space(c.text), c.trimmed);
    }
    EXPECT_EQ(trim_white_space_start("\xC2\xA0x "), "x ");
    EXPECT_EQ(trim_white_space_end("\xC2\xA0x\xE3\x80\x80"), "\xC2\xA0x");
}

}  // namespace
}  // namespace vorlo
