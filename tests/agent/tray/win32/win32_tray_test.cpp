// The Win32 tray host: titles from other threads arrive folded and in their
// last version, before and after the window exists.
#include "agent/tray/win32/win32_tray.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "agent/tray/win32/tray_image.hpp"
#include "tests/agent/tray/win32/menu_entry_maker.hpp"

namespace vorlo::agent::tray {
namespace {

using testing::entry;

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

// Each frame of the icon file is drawn at the size asked for: the smallest
// frame at least that large, else the largest.
TEST(Win32TrayImage, TheFrameForEachSize) {
    const IcoFrame cpuicon[] = {{16, 32}, {32, 32}, {48, 32}, {0, 32}};
    struct Case {
        int size;
        int frame;
    };
    for (const Case c : {Case{16, 0}, Case{20, 1}, Case{24, 1}, Case{32, 1}, Case{40, 2},
                         Case{64, 3}, Case{300, 3}, Case{8, 0}}) {
        EXPECT_EQ(choose_ico_frame(cpuicon, 4, c.size), c.frame) << c.size;
    }
    const IcoFrame colours[] = {{32, 4}, {32, 32}, {32, 8}};
    EXPECT_EQ(choose_ico_frame(colours, 3, 24), 1) << "the most colours";
    EXPECT_EQ(choose_ico_frame(colours, 0, 24), -1);
}

int width_of(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) {
        return -1;
    }
    BITMAP bitmap{};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
}

TEST(Win32TrayImage, LoadedAndDrawnAtTheShellsSize) {
    const std::string ico =
        std::string(std::getenv("VORLO_SOURCE_DIR")) + "/packaging/windows/cpuicon.ico";
    for (const int size : {16, 20, 24, 32, 40}) {
        SCOPED_TRACE(size);
        std::string reason;
        HICON icon = load_tray_image(ico, reason, size);
        ASSERT_NE(icon, nullptr) << reason;
        EXPECT_EQ(width_of(icon), size);
        DestroyIcon(icon);
        HICON builtin = builtin_tray_image(size);
        EXPECT_EQ(width_of(builtin), size);
        DestroyIcon(builtin);
    }
    std::string reason;
    EXPECT_EQ(
        load_tray_image(std::string(std::getenv("VORLO_SOURCE_DIR")) + "/README.md", reason, 16),
        nullptr);
    EXPECT_FALSE(reason.empty());
}

// A shell for the tray to talk to: refuses a number of adds (busy at sign-in),
// may already hold the icon, and counts what it is asked.
struct FakeShell {
    static inline int refuse_adds = 0;
    static inline bool holds = false;
    static inline bool refuse_modify = false;
    static inline int adds = 0;
    static inline int deletes = 0;
    static inline std::wstring tip;
    static void reset() {
        refuse_adds = adds = deletes = 0;
        holds = refuse_modify = false;
        tip.clear();
    }
    static BOOL WINAPI call(DWORD what, PNOTIFYICONDATAW data) {
        switch (what) {
            case NIM_ADD:
                ++adds;
                if (refuse_adds > 0) {
                    --refuse_adds;
                    return FALSE;
                }
                if (holds) {
                    return FALSE;  // already there: an add fails
                }
                holds = true;
                tip = data->szTip;
                return TRUE;
            case NIM_MODIFY:
                if (!holds || refuse_modify) {
                    return FALSE;
                }
                if (data->uFlags & NIF_TIP) {
                    tip = data->szTip;
                }
                return TRUE;
            case NIM_DELETE:
                ++deletes;
                holds = false;
                return TRUE;
            default:
                return holds ? TRUE : FALSE;
        }
    }
};

void retry_timer(HWND window) {
    SendMessageW(window, WM_TIMER, 2, 0);  // the add's retry timer
}

TEST(Win32Tray, ARefusedAddIsTriedAgainAndTheTitleIsNotLost) {
    FakeShell::reset();
    FakeShell::refuse_adds = 2;
    const Menu menu{entry(EntryKind::quit, "Quit")};
    Win32Tray tray("test", builtin_tray_image(), "Vorlo", menu);
    tray.use_shell(&FakeShell::call);
    ASSERT_TRUE(tray.show());
    EXPECT_FALSE(tray.icon_added());
    tray.set_title("Vorlo found on COM3");
    pump();
    EXPECT_FALSE(FakeShell::holds);
    retry_timer(tray.window());
    EXPECT_FALSE(tray.icon_added());
    retry_timer(tray.window());
    EXPECT_TRUE(tray.icon_added());
    EXPECT_EQ(FakeShell::tip, L"Vorlo found on COM3") << "the title set while there was no icon";
    EXPECT_EQ(FakeShell::adds, 3);
    retry_timer(tray.window());
    EXPECT_EQ(FakeShell::adds, 3) << "no more tries once added";

    // The icon vanished without a shell restart: a title change finds out
    // and adds it again.
    FakeShell::holds = false;
    tray.set_title("Vorlo v1.6");
    pump();
    EXPECT_TRUE(tray.icon_added());
    EXPECT_EQ(FakeShell::tip, L"Vorlo v1.6");
    tray.hide();
    EXPECT_FALSE(FakeShell::holds);
}

TEST(Win32Tray, AnAddThatTheShellAlreadyHeldCountsAndHideAlwaysRemoves) {
    FakeShell::reset();
    FakeShell::holds = true;  // an earlier add timed out but was taken
    const Menu menu{entry(EntryKind::quit, "Quit")};
    Win32Tray tray("test", builtin_tray_image(), "Vorlo", menu);
    tray.use_shell(&FakeShell::call);
    ASSERT_TRUE(tray.show());
    EXPECT_TRUE(tray.icon_added());
    EXPECT_EQ(FakeShell::adds, 1);
    EXPECT_EQ(FakeShell::tip, L"Vorlo") << "brought up to date by a modify";

    // An add refused for good: the program believes it has no icon, but a
    // hide still asks the shell to remove one (no ghost after Quit).
    FakeShell::reset();
    FakeShell::refuse_adds = 1000;
    FakeShell::refuse_modify = true;
    SendMessageW(tray.window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_FALSE(tray.icon_added());
    for (int i = 0; i < 40; ++i) {
        retry_timer(tray.window());
    }
    EXPECT_LE(FakeShell::adds, 31) << "a minute of tries, then it waits for the shell";
    tray.hide();
    EXPECT_EQ(FakeShell::deletes, 1);
}

TEST(Win32Tray, TheIconIsLoadedAtTheWindowsSize) {
    const Menu menu{entry(EntryKind::quit, "Quit")};
    std::vector<int> asked;
    Win32Tray tray(
        "test",
        [&](int size) {
            asked.push_back(size);
            return builtin_tray_image(size);
        },
        "Vorlo", menu);
    FakeShell::reset();
    tray.use_shell(&FakeShell::call);
    ASSERT_TRUE(tray.show());
    const int expected = GetSystemMetricsForDpi(SM_CXSMICON, GetDpiForWindow(tray.window()));
    EXPECT_EQ(tray.icon_size(), expected);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), expected);
}

TEST(Win32TrayDeathTest, TheEndOfTheSessionEndsTheAgentLikeQuit) {
    EXPECT_EXIT(
        {
            FakeShell::reset();
            const Menu menu{entry(EntryKind::quit, "Quit")};
            Win32Tray tray("test", builtin_tray_image(), "Vorlo", menu);
            tray.use_shell(&FakeShell::call);
            tray.show();
            // The session may still go on after the query: the agent stays.
            if (SendMessageW(tray.window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) == FALSE ||
                !FakeShell::holds) {
                std::_Exit(3);
            }
            SendMessageW(tray.window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace vorlo::agent::tray
