/*
 * Checks the text the simulator shows for decoded frames. The frames go through decode_frame()
 * first, so a change in the decoder's fields can fail these tests too.
 */
#include "tools/vorlo-sim/status_panel.hpp"

#include <gtest/gtest.h>

namespace vorlo::sim {
namespace {

TEST(StatusPanel, DateTimeField) {
    EXPECT_EQ(describe_datetime("1405030320250"), "14:05 03.03.2025 Monday");
    // The digits are hour, minute, day, month, year and weekday, with 0 for Monday. The weekday is
    // taken from the last digit and not worked out: 31 December 2025 is a Wednesday, yet the 6
    // gives Sunday.
    EXPECT_EQ(describe_datetime("2359311220256"), "23:59 31.12.2025 Sunday");
    // Text that does not have this form is shown unchanged.
    EXPECT_EQ(describe_datetime("14:05"), "14:05");
}

TEST(StatusPanel, ShowsTheDecodedValues) {
    PanelState state;
    EXPECT_NE(render_panel(0, state).find("no status frame yet"), std::string::npos);
    PanelState upload;
    upload.settings = decode_frame("!/home==" + std::string(34, ' ') + "#" +
                                   "topsecret==" + std::string(29, ' ') + "10 5  2    1  0  3 @");
    ASSERT_EQ(upload.settings->error, "");
    std::string shown = render_panel(0, upload);
    EXPECT_NE(shown.find("SSID \"home\", password 9 bytes (not shown), clock wait 10"),
              std::string::npos)
        << shown;
    // The password may not appear anywhere in the panel, only its length.
    EXPECT_EQ(shown.find("topsecret"), std::string::npos);
    state.status = decode_frame("%11# 7#2# 99#1000#100#  1500# 70#Radeon RX 6600 #2359311220256@");
    state.core = decode_frame("!*# 12# 3600# 45@");
    state.gpu = decode_frame("!$ 1#Radeon RX 6600 #2# 30#1800# 55@");
    state.status_frames = 4;
    std::string panel = render_panel(1, state);
    // Memory use is sent in tenths, so 1000 becomes "100.0 %", and card type 2 becomes "(AMD)".
    for (const char* part :
         {"port 1", "older frame", "status frame 4", "mode 7", "leading mode 11",
          "23:59 31.12.2025 Sunday", "load 99 %", "100.0 % free", "Radeon RX 6600 (AMD)",
          "free memory 1500 %", "#1 12% 3600 MHz 45", "(AMD) 30% 1800 MHz 55"}) {
        EXPECT_NE(panel.find(part), std::string::npos) << part << "\n" << panel;
    }
}

}  // namespace
}  // namespace vorlo::sim
