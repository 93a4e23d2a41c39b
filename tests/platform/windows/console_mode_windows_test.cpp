// What the console code decides where wine cannot show it: the quick-edit
// mode switched off, where the Enter prompt goes, and a stop request reaching
// a loop that has no window.
#include "platform/windows/console_mode.hpp"

#include <gtest/gtest.h>

#include "platform/console_target.hpp"
#include "platform/stop_request.hpp"
#include "platform/windows/stop_wake.hpp"

namespace vorlo::platform::windows_os {
namespace {

using platform::console_less_program;

TEST(ConsoleMode, QuickEditGoesOffAndTheRestStays) {
    struct Case {
        DWORD mode;
        DWORD expected;
    };
    constexpr DWORD kDefault = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                               ENABLE_MOUSE_INPUT | ENABLE_INSERT_MODE;
    const Case cases[] = {
        // The console's usual mode: quick edit on, extended flags on.
        {kDefault | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS,
         kDefault | ENABLE_EXTENDED_FLAGS},
        // Without the extended flag the change would not take.
        {kDefault | ENABLE_QUICK_EDIT_MODE, kDefault | ENABLE_EXTENDED_FLAGS},
        {0, ENABLE_EXTENDED_FLAGS},
        {ENABLE_EXTENDED_FLAGS, ENABLE_EXTENDED_FLAGS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(input_mode_without_quick_edit(c.mode), c.expected) << std::hex << c.mode;
    }
}

TEST(ConsoleMode, TheEnterPromptBecomesAMessageBoxOnlyWhereNobodySeesIt) {
    // Lines unseen (no console, standard output nowhere) and no console
    // window: started from the desktop.
    EXPECT_TRUE(prompt_needs_message_box(true, false));
    // A console window: Enter is read there.
    EXPECT_FALSE(prompt_needs_message_box(true, true));
    EXPECT_FALSE(prompt_needs_message_box(false, true));
    // Standard output to a pipe or a file (a script, a test): no box waits.
    EXPECT_FALSE(prompt_needs_message_box(false, false));
}

TEST(ConsoleMode, AConsoleProgramIsNotConsoleLess) {
    // The test runner is a console program; traylinkw.exe (the GUI twin) is
    // checked end to end: it writes its log when started from its entry.
    EXPECT_FALSE(console_less_program());
}

TEST(StopWakeThread, AStopRequestReachesALoopWithoutAWindow) {
    constexpr UINT kWake = WM_APP + 11;
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    wake_thread_on_stop_request(GetCurrentThreadId(), kWake);
    EXPECT_TRUE(take_console_event(CTRL_BREAK_EVENT));
    EXPECT_TRUE(stop_requested());
    ASSERT_TRUE(PeekMessageW(&message, nullptr, kWake, kWake, PM_REMOVE));
    EXPECT_EQ(message.hwnd, nullptr);
    wake_thread_on_stop_request(0, 0);
    EXPECT_TRUE(take_console_event(CTRL_C_EVENT));
    EXPECT_FALSE(PeekMessageW(&message, nullptr, kWake, kWake, PM_REMOVE));
}

}  // namespace
}  // namespace vorlo::platform::windows_os
