// A console stop request sets the flag and wakes the window that asked for it,
// so the window's thread needs no polling timer.
#include "platform/windows/stop_wake.hpp"

#include <gtest/gtest.h>

#include "platform/stop_request.hpp"

namespace vorlo::platform::windows_os {
namespace {

constexpr UINT kWake = WM_APP + 9;

bool woken(HWND window) {
    MSG message;
    return PeekMessageW(&message, window, kWake, kWake, PM_REMOVE) != FALSE;
}

TEST(StopWake, AStopRequestWakesTheWindowThatAskedOtherEventsDoNot) {
    HWND window =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    wake_on_stop_request(window, kWake);

    EXPECT_FALSE(take_console_event(0x100)) << "not a console stop event";
    EXPECT_FALSE(stop_requested());
    EXPECT_FALSE(woken(window));

    EXPECT_TRUE(take_console_event(CTRL_C_EVENT));
    EXPECT_TRUE(stop_requested());
    EXPECT_TRUE(woken(window));

    // A window that no longer asks is not posted to.
    wake_on_stop_request(nullptr, 0);
    EXPECT_TRUE(take_console_event(CTRL_CLOSE_EVENT));
    EXPECT_FALSE(woken(window));
    DestroyWindow(window);
}

}  // namespace
}  // namespace vorlo::platform::windows_os
