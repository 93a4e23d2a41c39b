#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "agent/core/worker.hpp"

namespace vorlo::agent {
namespace {

// The modes visited from mode 1 until the rotation is back at 1.
std::vector<int> tft_cycle(int rotation, double hwver) {
    std::vector<int> modes{1};
    for (int mode = rotatescreen_tft(1, rotation, hwver); mode != 1 && modes.size() < 40;
         mode = rotatescreen_tft(mode, rotation, hwver)) {
        modes.push_back(mode);
    }
    return modes;
}

std::vector<int> oled_cycle(int rotation) {
    std::vector<int> modes{1};
    for (int mode = rotatescreen_oled(1, rotation); mode != 1 && modes.size() < 40;
         mode = rotatescreen_oled(mode, rotation)) {
        modes.push_back(mode);
    }
    return modes;
}

TEST(Rotation, SequencesFromModeOne) {
    using V = std::vector<int>;
    EXPECT_EQ(tft_cycle(2, 1.6), (V{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(tft_cycle(2, 1.69), (V{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(tft_cycle(2, 1.7), (V{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14}));
    EXPECT_EQ(tft_cycle(3, 1.2), (V{1, 2, 3, 8, 9, 10, 11, 12}));
    EXPECT_EQ(tft_cycle(3, 2.0), (V{1, 2, 3, 8, 9, 10, 11, 12, 14}));
    EXPECT_EQ(oled_cycle(2), (V{1, 2, 3, 4, 6, 7, 8, 9}));
    EXPECT_EQ(oled_cycle(3), (V{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Rotation, ModesOutsideTheSequence) {
    // Model 3: 13 or more goes to 1 (also from firmware 1.7).
    EXPECT_EQ(rotatescreen_tft(13, 2, 1.6), 1);
    EXPECT_EQ(rotatescreen_tft(13, 2, 1.7), 1);
    EXPECT_EQ(rotatescreen_tft(14, 3, 1.7), 1);
    EXPECT_EQ(rotatescreen_tft(40, 2, 1.7), 1);
    // Setting 3 only redirects the step from 3 to 4: from 5 it runs on to 8.
    EXPECT_EQ(rotatescreen_tft(5, 3, 1.6), 6);
    EXPECT_EQ(rotatescreen_tft(7, 3, 1.6), 8);
    // Model 2: 9 or more goes to 1.
    EXPECT_EQ(rotatescreen_oled(9, 2), 1);
    EXPECT_EQ(rotatescreen_oled(12, 3), 1);
    // A mode read from the file may be anything: no overflow, back to 1.
    EXPECT_EQ(rotatescreen_tft(INT_MAX, 2, 1.7), 1);
    EXPECT_EQ(rotatescreen_oled(INT_MAX, 2), 1);
    EXPECT_EQ(rotatescreen_tft(-5, 2, 1.7), -4);
}

}  // namespace
}  // namespace vorlo::agent
