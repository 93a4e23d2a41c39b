// The Win32 upload window: its frame and parts, notifications from the
// worker thread shown in order, the log following its end, the Close button,
// and notifications after the window has gone.
#include "uploader/ui/win32/win32_upload_dialog.hpp"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace vorlo::uploader {
namespace {

void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

std::wstring text_of(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

int progress_of(const Win32UploadDialog& dialog) {
    return static_cast<int>(SendMessageW(dialog.progress(), PBM_GETPOS, 0, 0));
}

TEST(Win32UploadDialog, WindowAsBuilt) {
    Win32UploadDialog dialog;  // no vorlo.png in the test's folder
    ASSERT_NE(dialog.window(), nullptr);
    EXPECT_EQ(text_of(dialog.window()), L"Vorlo Config Uploader v2.0");
    // 600 x 400 at 100,100 in 96-dpi pixels, at the screen's DPI.
    const int dpi = static_cast<int>(GetDpiForWindow(dialog.window()));
    EXPECT_EQ(static_cast<int>(dialog.dpi()), dpi);
    RECT client{};
    GetClientRect(dialog.window(), &client);
    EXPECT_EQ(client.right, MulDiv(600, dpi, 96));
    EXPECT_EQ(client.bottom, MulDiv(400, dpi, 96));
    POINT origin{0, 0};
    ClientToScreen(dialog.window(), &origin);
    EXPECT_EQ(origin.x, MulDiv(100, dpi, 96));
    EXPECT_EQ(origin.y, MulDiv(100, dpi, 96));
    EXPECT_TRUE(IsWindowVisible(dialog.window()));
    EXPECT_FALSE(dialog.has_logo());

    EXPECT_EQ(text_of(dialog.label()), L"Starting upload...");
    EXPECT_EQ(progress_of(dialog), 0);
    EXPECT_EQ(SendMessageW(dialog.progress(), PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_EQ(text_of(dialog.text_area()), L"");
    EXPECT_TRUE(GetWindowLongW(dialog.text_area(), GWL_STYLE) & ES_READONLY);
    EXPECT_EQ(text_of(dialog.close_button()), L"Close");
    RECT button{};
    GetWindowRect(dialog.close_button(), &button);
    EXPECT_EQ(button.bottom - button.top, MulDiv(50, dpi, 96));

    // Top to bottom: status line, progress bar, log, button.
    RECT label{}, bar{}, log{};
    GetWindowRect(dialog.label(), &label);
    GetWindowRect(dialog.progress(), &bar);
    GetWindowRect(dialog.text_area(), &log);
    EXPECT_LT(label.bottom, bar.top + 1);
    EXPECT_LT(bar.bottom, log.top + 1);
    EXPECT_LT(log.bottom, button.top + 1);
}

// Moved to a screen of another DPI: the system's suggested place, every size
// and the message font scaled to it.
TEST(Win32UploadDialog, ADpiChangeLaysTheWindowOutAgain) {
    Win32UploadDialog dialog;
    ASSERT_NE(dialog.window(), nullptr);
    LONG height_at_96 = 0;
    // (Up to 150 %: the test's screen holds the window.)
    for (const UINT dpi : {96u, 120u, 144u}) {
        SCOPED_TRACE(dpi);
        RECT suggested{150, 150, 150, 150};
        suggested.right += MulDiv(600, static_cast<int>(dpi), 96);
        suggested.bottom += MulDiv(400, static_cast<int>(dpi), 96);
        AdjustWindowRectExForDpi(&suggested, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
        SendMessageW(dialog.window(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(dialog.dpi(), dpi);
        RECT outer{};
        GetWindowRect(dialog.window(), &outer);
        EXPECT_EQ(outer.left, suggested.left);
        EXPECT_EQ(outer.right - outer.left, suggested.right - suggested.left);
        RECT button{};
        GetWindowRect(dialog.close_button(), &button);
        EXPECT_EQ(button.bottom - button.top, MulDiv(50, static_cast<int>(dpi), 96));
        // Every part has the message font of that DPI.
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(dialog.label(), WM_GETFONT, 0, 0)),
                  dialog.font());
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(dialog.close_button(), WM_GETFONT, 0, 0)),
                  dialog.font());
        LOGFONTW font{};
        GetObjectW(dialog.font(), sizeof font, &font);
        if (dpi == 96u) {
            height_at_96 = std::abs(font.lfHeight);
        } else {
            EXPECT_GT(std::abs(font.lfHeight), height_at_96);
        }
    }
}

TEST(Win32UploadDialog, NotificationsFromTheWorkerArriveInOrder) {
    Win32UploadDialog dialog;
    UploadNotifications& notify = dialog.notifications();
    // On the window's thread before the loop runs: shown at once.
    notify.update_label("Scanning for Vorlo Device");
    notify.update_progress(30);
    EXPECT_EQ(text_of(dialog.label()), L"Scanning for Vorlo Device");
    EXPECT_EQ(progress_of(dialog), 30);

    std::thread worker([&] {
        for (int i = 1; i <= 60; ++i) {
            notify.append_text("Sending.. Please wait..");
            notify.append_text("RECV :  CONFIG WAIT " + std::to_string(i));
            notify.update_progress(i);
            notify.update_label("Uploading config, please wait...");
        }
        notify.append_text("<b>Caf\xC3\xA9 & co</b>");
    });
    worker.join();
    EXPECT_EQ(progress_of(dialog), 30) << "nothing is shown before the loop serves it";
    pump();
    EXPECT_EQ(progress_of(dialog), 60);
    EXPECT_EQ(text_of(dialog.label()), L"Uploading config, please wait...");
    const std::wstring log = text_of(dialog.text_area());
    EXPECT_EQ(log.rfind(L"Sending.. Please wait..\r\nRECV :  CONFIG WAIT 1\r\nSending..", 0), 0u);
    EXPECT_NE(log.find(L"CONFIG WAIT 59\r\nSending.. Please wait..\r\nRECV :  CONFIG WAIT 60\r\n"
                       L"<b>Caf\u00e9 & co</b>"),
              std::wstring::npos);
    EXPECT_EQ(log.back(), L'>') << "no line end after the last paragraph";

    // The view follows the end: the last line is visible.
    const auto lines = SendMessageW(dialog.text_area(), EM_GETLINECOUNT, 0, 0);
    const auto first = SendMessageW(dialog.text_area(), EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_GT(first, 0);
    RECT page{};
    SendMessageW(dialog.text_area(), EM_GETRECT, 0, reinterpret_cast<LPARAM>(&page));
    const LRESULT last_char = SendMessageW(dialog.text_area(), EM_LINEINDEX, lines - 1, 0);
    const LRESULT at = SendMessageW(dialog.text_area(), EM_POSFROMCHAR, last_char, 0);
    EXPECT_LT(static_cast<short>(HIWORD(at)), page.bottom);
}

TEST(Win32UploadDialog, CloseButtonEndsTheLoopAndLaterNotificationsAreDropped) {
    Win32UploadDialog dialog;
    SendMessageW(dialog.close_button(), BM_CLICK, 0, 0);
    EXPECT_EQ(dialog.window(), nullptr);
    EXPECT_EQ(dialog.exec(), 0);
    std::thread([&] {
        dialog.notifications().append_text("RECV :  ACKCONFIG");
        dialog.notifications().update_progress(100);
    }).join();
    dialog.notifications().update_label("Upload completed successfully!");
    pump();
}

// The end of the session closes the window like its Close button; a query
// alone (the session may still go on) does not.
TEST(Win32UploadDialog, TheEndOfTheSessionClosesTheWindow) {
    Win32UploadDialog dialog;
    ASSERT_NE(dialog.window(), nullptr);
    EXPECT_NE(SendMessageW(dialog.window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 0);
    SendMessageW(dialog.window(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    ASSERT_NE(dialog.window(), nullptr) << "a cancelled end keeps the window";
    SendMessageW(dialog.window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(dialog.window(), nullptr);
    EXPECT_EQ(dialog.exec(), 0);
}

}  // namespace
}  // namespace vorlo::uploader
