// The Win32 tray host: titles from other threads arrive folded and in their
// last version, before and after the window exists.
#include "agent/tray/win32/win32_tray.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "agent/tray/win32/tray_image.hpp"

namespace vorlo::agent::tray {
namespace {

MenuEntry entry(EntryKind kind, std::string text = {}) {
    MenuEntry e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
}

// Serves what is posted to this thread's windows so far.
void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
}

TEST(Win32Tray, TitlesFromTheWorkerFoldIntoTheLastOne) {
    const Menu menu{entry(EntryKind::title, "Vorlo ULMET 1.40E"), entry(EntryKind::quit, "Quit")};
    Win32Tray tray("test", builtin_tray_image(), "Vorlo", menu);
    EXPECT_EQ(tray.shown_title(), L"Vorlo");

    // Before the window exists (the first discovery runs before show) the
    // newest title waits for it.
    std::thread([&] {
        tray.set_title("Searching for USB Vorlo");
        tray.set_title("Vorlo found on COM3");
    }).join();
    ASSERT_TRUE(tray.show());
    EXPECT_EQ(tray.shown_title(), L"Vorlo found on COM3");

    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i) {
            tray.set_title("Vorlo v1.6 \xC2\xB7 " + std::to_string(i));
            tray.request_menu_refresh();
        }
    });
    worker.join();
    pump();
    EXPECT_EQ(tray.shown_title(), L"Vorlo v1.6 \u00B7 999");
}

TEST(Win32Tray, ShellRestartAddsTheIconAgainOnlyWhileVisible) {
    const Menu menu{entry(EntryKind::quit, "Quit")};
    Win32Tray tray("test", builtin_tray_image(), "Vorlo", menu);
    ASSERT_TRUE(tray.show());
    const bool shell_present = tray.icon_added();
    const UINT restarted = RegisterWindowMessageW(L"TaskbarCreated");
    SendMessageW(tray.window(), restarted, 0, 0);
    EXPECT_EQ(tray.icon_added(), shell_present);
    tray.hide();
    EXPECT_FALSE(tray.icon_added());
    SendMessageW(tray.window(), restarted, 0, 0);
    EXPECT_FALSE(tray.icon_added()) << "a hidden icon stays hidden";
}

TEST(Win32Tray, UnreadableImageFileGivesAReason) {
    std::string reason;
    EXPECT_EQ(load_tray_image("no-such-folder/cpuicon.ico", reason), nullptr);
    EXPECT_FALSE(reason.empty());
    HICON builtin = builtin_tray_image();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(builtin, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 32);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(builtin);
}

}  // namespace
}  // namespace vorlo::agent::tray
