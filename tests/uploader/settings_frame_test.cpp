/*
 * Checks the text frame that wifidata builds from the settings, and the masked form meant for the
 * console. The frame opens with "!/", sets '#' before the password and ends with '@'; values are
 * padded to a least width, counted in characters. A value too long for its field is kept whole and
 * pushes the rest along.
 */
#include "uploader/settings_frame.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"

namespace vorlo::uploader {
namespace {

WifiSettings typical() {
    return {"home", "secret", "10", "5", "+5.5", "0", "3", "1"};
}

TEST(SettingsFrame, EveryValueWithinWidth) {
    const std::string frame = wifidata(typical());
    EXPECT_EQ(frame, "!/home==" + std::string(34, ' ') + "#secret==" + std::string(32, ' ') +
                         "10 5  +5.5 1  0  3 @");
    // The name field with its "==" takes 40 places, 2 to 41, so '#' is at 42. The password field
    // takes 43 to 82, the short values 83 to 101, and '@' is at 102.
    EXPECT_EQ(frame.size(), 103u);
    EXPECT_EQ(frame[42], '#');
    EXPECT_EQ(frame[102], '@');
    // the crypto screen's field (1) before the random-image field (0)
    EXPECT_EQ(frame.substr(83), "10 5  +5.5 1  0  3 @");
}

TEST(SettingsFrame, WideValuesWidenTheirFieldAndMoveTheRest) {
    struct Case {
        std::size_t ssid_chars;
        std::size_t password_chars;
        std::size_t hash_at;
        std::size_t length;
    };
    // For {60, 39}: 2 + 62 puts '#' at 64, the password and "==" take 41 places, then 19 for the
    // short values and 1 for '@', which makes 126.
    const Case cases[] = {
        {38, 6, 42, 103},  // "==" fills the field exactly
        {39, 6, 43, 104},  // one over: every later field one place on
        {0, 0, 42, 103},
        {60, 39, 64, 126},
    };
    for (const auto& c : cases) {
        WifiSettings s = typical();
        s.ssid = std::string(c.ssid_chars, 's');
        s.password = std::string(c.password_chars, 'p');
        const std::string frame = wifidata(s);
        SCOPED_TRACE(frame);
        EXPECT_EQ(frame.size(), c.length);
        EXPECT_EQ(frame[c.hash_at], '#');
        EXPECT_EQ(frame.substr(2, c.ssid_chars + 2), s.ssid + "==");
        EXPECT_EQ(frame.back(), '@');
    }
    WifiSettings s = typical();
    s.ssid = std::string(39, 's');
    EXPECT_EQ(wifidata(s).substr(0, 44), "!/" + std::string(39, 's') + "==#");
}

TEST(SettingsFrame, EmptyValuesAreAllPad) {
    const std::string frame = wifidata(WifiSettings{});
    EXPECT_EQ(frame, "!/==" + std::string(38, ' ') + "#==" + std::string(38, ' ') +
                         std::string(19, ' ') + "@");
}

TEST(SettingsFrame, WidthsCountCharactersAndTheWireCarriesUtf8) {
    WifiSettings s = typical();
    s.ssid = "Caf\xC3\xA9";  // 4 characters, 5 bytes
    // The literal is split because a hex escape takes in following hex digits: "\x925" would be
    // one escape.
    s.timezone =
        "\xE2\x88\x92"
        "5";  // "−5": 2 characters, 4 bytes
    const std::string frame = wifidata(s);
    EXPECT_EQ(char_count(frame), 103u);
    EXPECT_EQ(frame.size(), 103u + 1 + 2);
    EXPECT_EQ(frame.substr(2, 7 + 34), "Caf\xC3\xA9==" + std::string(34, ' '));
}

TEST(SettingsFrame, PasswordIsSentWholeAndMaskedOnTheConsole) {
    WifiSettings s = typical();
    s.password = "a#b;c%d";
    const std::string frame = wifidata(s);
    EXPECT_EQ(frame.substr(43, 40), "a#b;c%d==" + std::string(31, ' '));
    const std::string masked = masked_wifidata(s);
    EXPECT_EQ(masked.substr(0, 43), frame.substr(0, 43));
    // The stars cover "==" and the padding too, so a short password does not show its length.
    EXPECT_EQ(masked.substr(43, 40), std::string(40, '*'));
    EXPECT_EQ(masked.substr(83), frame.substr(83));

    // a longer or non-ASCII password: one asterisk per character
    s.password = std::string(40, 'x') + "\xC3\xA9";
    // 41 characters and "==" give 43 stars, though the password alone is 42 bytes.
    EXPECT_EQ(masked_wifidata(s).substr(43, 43), std::string(43, '*'));
    EXPECT_EQ(masked_wifidata(s).find('x'), std::string::npos);
}

}  // namespace
}  // namespace vorlo::uploader
