#include "agent/tray/win32/win32_tray.hpp"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "platform/stop_request.hpp"
#include "platform/windows/stop_wake.hpp"
#include "platform/windows/win_text.hpp"

namespace vorlo::agent::tray {
namespace {

constexpr UINT kIconId = 1;
constexpr UINT kIconMessage = WM_APP + 1;
constexpr UINT kTitleMessage = WM_APP + 2;
constexpr UINT kRefreshMessage = WM_APP + 3;
constexpr UINT kStopMessage = WM_APP + 4;
constexpr UINT kConsoleStopMessage = WM_APP + 5;
// A console stop request posts to the window. The window's timer only picks
// up what could not be posted (a full message queue), so it is slow; without
// a window a thread timer polls the stop flag a few times a second.
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kWindowPollMs = 2000;
constexpr UINT kPollMs = 250;
constexpr const wchar_t* kWindowClass = L"VorloTrayWindow";

NOTIFYICONDATAW icon_data(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = kIconId;
    return data;
}

void copy_tip(NOTIFYICONDATAW& data, const std::wstring& title) {
    // The tooltip holds at most 127 characters and its terminator.
    const std::size_t n = std::min(title.size(), std::size(data.szTip) - 1);
    std::wmemcpy(data.szTip, title.data(), n);
    data.szTip[n] = L'\0';
}

}  // namespace

Win32Tray::Win32Tray(const std::string& name, HICON icon, const std::string& title,
                     const Menu& menu)
    : name_(platform::windows_os::widen(name)),
      icon_(icon),
      menu_(menu),
      shown_title_(platform::windows_os::widen(title)) {}

Win32Tray::~Win32Tray() {
    hide();
    if (HWND w = window_.exchange(nullptr)) {
        if (quit_on_stop_requests_) {
            platform::windows_os::wake_on_stop_request(nullptr, 0);
        }
        DestroyWindow(w);
    }
    delete pending_title_.exchange(nullptr);
    if (icon_ != nullptr) {
        DestroyIcon(icon_);
    }
}

void Win32Tray::post(UINT message) {
    if (HWND w = window_.load()) {
        PostMessageW(w, message, 0, 0);
    }
}

void Win32Tray::set_title(const std::string& title) {
    auto* text = new std::wstring(platform::windows_os::widen(title));
    // The tray thread takes the newest title; one it has not taken yet is
    // replaced, and its message already on the way serves the new one.
    if (std::wstring* old = pending_title_.exchange(text)) {
        delete old;
        return;
    }
    post(kTitleMessage);
}

void Win32Tray::request_menu_refresh() {
    if (refresh_pending_.exchange(true)) {
        return;
    }
    post(kRefreshMessage);
}

void Win32Tray::take_title() {
    std::wstring* text = pending_title_.exchange(nullptr);
    if (text == nullptr) {
        return;
    }
    shown_title_ = std::move(*text);
    delete text;
    if (added_) {
        NOTIFYICONDATAW data = icon_data(window_.load());
        data.uFlags = NIF_TIP | NIF_SHOWTIP;
        copy_tip(data, shown_title_);
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }
}

void Win32Tray::take_refresh() {
    if (!refresh_pending_.exchange(false)) {
        return;
    }
    // A closed menu is built afresh when it opens; an open one is updated.
    if (open_) {
        open_->refresh();
    }
}

bool Win32Tray::show() {
    if (quit_on_stop_requests_) {
        platform::watch_stop_requests();
    }
    if (window_.load() == nullptr) {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &Win32Tray::window_proc;
        window_class.hInstance = instance;
        window_class.lpszClassName = kWindowClass;
        RegisterClassExW(&window_class);
        // A top-level window that is never shown: unlike a message-only window
        // it hears the shell's "TaskbarCreated" broadcast.
        HWND w = CreateWindowExW(0, kWindowClass, name_.c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                 nullptr, instance, this);
        if (w == nullptr) {
            return false;
        }
        window_.store(w);
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        // An elevated agent still hears the shell's broadcast.
        ChangeWindowMessageFilterEx(w, taskbar_created_, MSGFLT_ALLOW, nullptr);
        SetTimer(w, kPollTimer, kWindowPollMs, nullptr);
        if (quit_on_stop_requests_) {
            platform::windows_os::wake_on_stop_request(w, kConsoleStopMessage);
            if (platform::stop_requested()) {
                PostMessageW(w, kConsoleStopMessage, 0, 0);  // came before the window
            }
        }
    }
    visible_ = true;
    take_title();
    add_icon();
    return true;
}

void Win32Tray::add_icon() {
    HWND w = window_.load();
    if (w == nullptr || !visible_) {
        return;
    }
    NOTIFYICONDATAW data = icon_data(w);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kIconMessage;
    data.hIcon = icon_;
    copy_tip(data, shown_title_);
    // After a shell restart the old icon is gone; one still there is replaced.
    Shell_NotifyIconW(NIM_DELETE, &data);
    added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    if (added_) {
        // Version 4: the context-menu key and the right-click arrive as
        // WM_CONTEXTMENU with the anchor point. A shell that refuses it
        // sends plain mouse messages.
        data.uVersion = NOTIFYICON_VERSION_4;
        version4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
    }
}

void Win32Tray::hide() {
    visible_ = false;
    if (!added_) {
        return;
    }
    NOTIFYICONDATAW data = icon_data(window_.load());
    Shell_NotifyIconW(NIM_DELETE, &data);
    added_ = false;
}

void Win32Tray::stop() {
    HWND w = window_.load();
    if (w != nullptr && GetWindowThreadProcessId(w, nullptr) != GetCurrentThreadId()) {
        PostMessageW(w, kStopMessage, 0, 0);
        return;
    }
    hide();
    PostQuitMessage(0);
}

int Win32Tray::run() {
    // Without a window (none could be made) a thread timer still hears the
    // console's stop requests.
    const UINT_PTR windowless_poll =
        window_.load() == nullptr ? SetTimer(nullptr, 0, kPollMs, nullptr) : 0;
    MSG message;
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        if (windowless_poll != 0 && message.hwnd == nullptr && message.message == WM_TIMER &&
            message.wParam == windowless_poll) {
            if (quit_on_stop_requests_ && platform::stop_requested()) {
                on_quit_callback(*this);
            }
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    hide();
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

void Win32Tray::open_menu_at(POINT where) {
    HWND w = window_.load();
    if (w == nullptr || open_) {
        return;
    }
    open_ = std::make_unique<PopupMenu>(menu_);
    refresh_pending_.store(false);
    // The menu closes when the user clicks elsewhere only if the window is in
    // the foreground, and the posted message lets it close at once.
    SetForegroundWindow(w);
    UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const UINT command = static_cast<UINT>(
        TrackPopupMenuEx(open_->handle(), align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                         where.x, where.y, w, nullptr));
    PostMessageW(w, WM_NULL, 0, 0);
    const MenuEntry* chosen = open_->entry_of(command);
    open_.reset();
    if (chosen != nullptr) {
        choose(*chosen);
    } else if (added_ && version4_) {
        NOTIFYICONDATAW data = icon_data(w);
        Shell_NotifyIconW(NIM_SETFOCUS, &data);
    }
}

void Win32Tray::choose(const MenuEntry& entry) {
    switch (entry.kind) {
        case EntryKind::quit:
            on_quit_callback(*this);
        case EntryKind::radio:
        case EntryKind::plain:
            if (entry.action) {
                entry.action();
            }
            break;
        default:
            break;
    }
}

LRESULT CALLBACK Win32Tray::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* tray = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (tray == nullptr) {
        return DefWindowProcW(window, message, w, l);
    }
    return tray->handle(window, message, w, l);
}

LRESULT Win32Tray::handle(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == taskbar_created_ && taskbar_created_ != 0) {
        add_icon();
        return 0;
    }
    switch (message) {
        case kIconMessage: {
            const UINT event = version4_ ? LOWORD(l) : static_cast<UINT>(l);
            if ((version4_ && event == WM_CONTEXTMENU) || (!version4_ && event == WM_RBUTTONUP)) {
                POINT where{};
                if (version4_) {
                    where.x = static_cast<short>(LOWORD(w));
                    where.y = static_cast<short>(HIWORD(w));
                } else {
                    GetCursorPos(&where);
                }
                open_menu_at(where);
            }
            return 0;
        }
        case kTitleMessage:
            take_title();
            return 0;
        case kRefreshMessage:
            take_refresh();
            return 0;
        case kStopMessage:
            stop();
            return 0;
        case kConsoleStopMessage:
            if (quit_on_stop_requests_ && platform::stop_requested()) {
                on_quit_callback(*this);
            }
            return 0;
        case WM_TIMER:
            if (w == kPollTimer) {
                if (quit_on_stop_requests_ && platform::stop_requested()) {
                    on_quit_callback(*this);
                }
                take_title();
                take_refresh();
            }
            return 0;
        case WM_CLOSE:
            stop();
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

}  // namespace vorlo::agent::tray
