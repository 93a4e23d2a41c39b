#include "agent/tray/win32/win32_tray.hpp"

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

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
// A console stop request posts to the window (without one, to the thread).
// The timers only pick up what could not be posted (a full message queue),
// so they are slow.
constexpr UINT_PTR kPollTimer = 1;
// A refused add is tried again every 2 s, 30 times (a minute), and afresh on
// every "TaskbarCreated".
constexpr UINT_PTR kAddTimer = 2;
constexpr UINT kAddRetryMs = 2000;
constexpr int kAddTries = 30;
constexpr int kDeleteWaitMs = 50;
constexpr UINT kWindowPollMs = 2000;
constexpr UINT kPollMs = 2000;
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

// The small-icon size for the window's DPI (the shell's notification-area
// size), or the system's when the window has none yet.
int small_icon_size(HWND window) {
    const UINT dpi = window != nullptr ? GetDpiForWindow(window) : 0;
    const int size =
        dpi != 0 ? GetSystemMetricsForDpi(SM_CXSMICON, dpi) : GetSystemMetrics(SM_CXSMICON);
    return size > 0 ? size : 16;
}

}  // namespace

Win32Tray::Win32Tray(const std::string& name, IconSource icon, const std::string& title,
                     const Menu& menu)
    : name_(platform::windows_os::widen(name)),
      icon_source_(std::move(icon)),
      shell_(&Shell_NotifyIconW),
      menu_(menu),
      shown_title_(platform::windows_os::widen(title)) {
    // Loaded now (a file that cannot be read is told in start-up's order),
    // again by show() when the window's DPI wants another size.
    load_icon();
}

Win32Tray::Win32Tray(const std::string& name, HICON icon, const std::string& title,
                     const Menu& menu)
    : Win32Tray(name, IconSource{}, title, menu) {
    icon_ = icon;
}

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
        if (shell_(NIM_MODIFY, &data) == FALSE) {
            icon_gone();  // added again with this title
        }
    }
}

void Win32Tray::icon_gone() {
    added_ = false;
    add_tries_left_ = kAddTries;
    add_icon();
}

void Win32Tray::load_icon() {
    if (!icon_source_) {
        return;  // one fixed icon
    }
    const int size = small_icon_size(window_.load());
    if (icon_ != nullptr && size == icon_size_) {
        return;
    }
    if (HICON fresh = icon_source_(size)) {
        if (icon_ != nullptr) {
            DestroyIcon(icon_);
        }
        icon_ = fresh;
        icon_size_ = size;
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
    load_icon();
    take_title();
    add_tries_left_ = kAddTries;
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
    // A busy shell can refuse the add (or time out after taking it): when the
    // shell already holds the icon, a modify brings it up to date.
    added_ = shell_(NIM_ADD, &data) != FALSE || shell_(NIM_MODIFY, &data) != FALSE;
    if (added_) {
        KillTimer(w, kAddTimer);
        // Version 4: the context-menu key and the right-click arrive as
        // WM_CONTEXTMENU with the anchor point. A shell that refuses it
        // sends plain mouse messages.
        data.uVersion = NOTIFYICON_VERSION_4;
        version4_ = shell_(NIM_SETVERSION, &data) != FALSE;
    } else if (add_tries_left_ > 0) {
        SetTimer(w, kAddTimer, kAddRetryMs, nullptr);
    }
}

void Win32Tray::hide() {
    visible_ = false;
    HWND w = window_.load();
    if (w == nullptr) {
        return;
    }
    KillTimer(w, kAddTimer);
    // Also when the add seemed refused: a shell that timed out may hold it,
    // and an icon left behind stays until the mouse passes over it. The
    // delete is sent from a thread of its own and waited for at most 50 ms:
    // a busy shell must not hold Quit (wine's tray window, hiding itself
    // after its last icon, waits 2 s for a window manager that may not be
    // there). The shell still removes the icon when it gets to the message.
    NOTIFYICONDATAW data = icon_data(w);
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> deleted = done->get_future();
    std::thread([shell = shell_, data, done]() mutable {
        shell(NIM_DELETE, &data);
        done->set_value();
    }).detach();
    deleted.wait_for(std::chrono::milliseconds(kDeleteWaitMs));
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
    // Without a window (none could be made) the stop requests are posted to
    // the thread, and a thread timer backs that up.
    const bool windowless = window_.load() == nullptr;
    const UINT_PTR windowless_poll = windowless ? SetTimer(nullptr, 0, kPollMs, nullptr) : 0;
    if (windowless && quit_on_stop_requests_) {
        platform::windows_os::wake_thread_on_stop_request(GetCurrentThreadId(),
                                                          kConsoleStopMessage);
        if (platform::stop_requested()) {
            on_quit_callback(*this);
        }
    }
    MSG message;
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        if (windowless && message.hwnd == nullptr &&
            (message.message == kConsoleStopMessage ||
             (message.message == WM_TIMER && message.wParam == windowless_poll))) {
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
        shell_(NIM_SETFOCUS, &data);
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
        // A new shell holds nothing of ours; its size may be new too.
        added_ = false;
        load_icon();
        add_tries_left_ = kAddTries;
        add_icon();
        return 0;
    }
    switch (message) {
        case kIconMessage: {
            const UINT event = version4_ ? LOWORD(l) : static_cast<UINT>(l);
            if (version4_ && event == WM_RBUTTONUP) {
                mouse_menu_ = true;  // the WM_CONTEXTMENU that follows is the mouse's
            }
            if ((version4_ && event == WM_CONTEXTMENU) || (!version4_ && event == WM_RBUTTONUP)) {
                // The mouse's menu opens at the cursor; the keyboard's at the
                // icon's anchor, which version 4 gives in the process's
                // (per-monitor aware) coordinates.
                POINT where{};
                if (version4_ && !mouse_menu_) {
                    where.x = static_cast<short>(LOWORD(w));
                    where.y = static_cast<short>(HIWORD(w));
                } else {
                    GetCursorPos(&where);
                }
                mouse_menu_ = false;
                open_menu_at(where);
            }
            return 0;
        }
        case WM_DPICHANGED:
            // The icon at the new size.
            if (icon_source_) {
                load_icon();
                if (added_) {
                    NOTIFYICONDATAW data = icon_data(window);
                    data.uFlags = NIF_ICON;
                    data.hIcon = icon_;
                    shell_(NIM_MODIFY, &data);
                }
            }
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;  // the agent never holds the session up
        case WM_ENDSESSION:
            // The session ends: the icon goes and the port is closed with the
            // process, well within the shell's grace time.
            if (w != FALSE) {
                on_quit_callback(*this);
            }
            return 0;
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
            if (w == kAddTimer) {
                if (added_ || !visible_ || --add_tries_left_ < 0) {
                    KillTimer(window, kAddTimer);
                } else {
                    add_icon();
                }
                return 0;
            }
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
