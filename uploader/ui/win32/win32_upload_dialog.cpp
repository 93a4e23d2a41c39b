#include "uploader/ui/win32/win32_upload_dialog.hpp"

#include <commctrl.h>
// GDI+ reads the logo; its headers expect min and max from <algorithm>.
#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include "platform/stop_request.hpp"
#include "platform/windows/stop_wake.hpp"
#include "platform/windows/win_text.hpp"
#include "uploader/ui/logo_file.hpp"

namespace vorlo::uploader {
namespace {

constexpr const wchar_t* kWindowClass = L"VorloUploadWindow";
constexpr const wchar_t* kTitle = L"Vorlo Config Uploader v2.0";
constexpr RECT kClientArea{100, 100, 700, 500};  // x 100, y 100, 600 x 400
constexpr int kMargin = 11;
constexpr int kSpacing = 6;
constexpr int kProgressHeight = 23;
constexpr int kButtonHeight = 50;  // the button's minimum height
constexpr int kCloseId = 1;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr UINT kProgressMessage = WM_APP + 1;
constexpr UINT kLabelMessage = WM_APP + 2;
constexpr UINT kAppendMessage = WM_APP + 3;
constexpr UINT kStopMessage = WM_APP + 4;
// Stop requests are posted to the loop's thread; the timer only backs up one
// that could not be posted (a full queue, a modal loop that dropped it).
constexpr UINT kStopPollMs = 500;

// The edit control breaks lines at CR LF only.
std::wstring with_crlf(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) {
            out += L'\r';
        }
        out += text[i];
    }
    return out;
}

// The logo as a bitmap on the window's background, or nullptr.
HBITMAP load_logo(SIZE& size) {
    using namespace Gdiplus;
    GpBitmap* image = nullptr;
    const std::wstring path = platform::windows_os::widen(kLogoFile);
    if (DllExports::GdipCreateBitmapFromFile(path.c_str(), &image) != Ok || image == nullptr) {
        return nullptr;
    }
    UINT width = 0;
    UINT height = 0;
    DllExports::GdipGetImageWidth(image, &width);
    DllExports::GdipGetImageHeight(image, &height);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const ARGB background =
        0xff000000u | (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    HBITMAP bitmap = nullptr;
    if (DllExports::GdipCreateHBITMAPFromBitmap(image, &bitmap, background) != Ok) {
        bitmap = nullptr;
    }
    DllExports::GdipDisposeImage(image);
    size = SIZE{static_cast<LONG>(width), static_cast<LONG>(height)};
    return bitmap;
}

}  // namespace

Win32UploadDialog::Win32UploadDialog() : thread_(GetCurrentThreadId()) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr) == Gdiplus::Ok) {
        logo_ = load_logo(logo_size_);
    }

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Win32UploadDialog::window_proc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kWindowClass;
    RegisterClassExW(&window_class);

    // The geometry is that of the client area, as a Qt window's is; WM_CREATE
    // scales it to the window's DPI.
    RECT outer = kClientArea;
    AdjustWindowRectEx(&outer, kStyle, FALSE, 0);
    CreateWindowExW(0, kWindowClass, kTitle, kStyle, outer.left, outer.top,
                    outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance,
                    this);
    if (HWND w = window_.load()) {
        ShowWindow(w, SW_SHOW);
        UpdateWindow(w);
    }
}

Win32UploadDialog::~Win32UploadDialog() {
    close();
    if (logo_ != nullptr) {
        DeleteObject(logo_);
    }
    if (font_ != nullptr) {
        DeleteObject(font_);
    }
    if (gdiplus_ != 0) {
        Gdiplus::GdiplusShutdown(gdiplus_);
    }
}

void Win32UploadDialog::create_children(HWND window) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    auto child = [&](DWORD ex_style, const wchar_t* cls, const wchar_t* text, DWORD style, int id) {
        HWND h =
            CreateWindowExW(ex_style, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        if (h != nullptr && font_ != nullptr) {
            SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        }
        return h;
    };
    // Device and file texts are shown as they are: no "&" prefixes.
    label_ = child(0, L"STATIC", L"Starting upload...", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0);
    progress_ = child(0, PROGRESS_CLASSW, L"", 0, 0);
    SendMessageW(progress_, PBM_SETRANGE32, 0, 100);
    SendMessageW(progress_, PBM_SETPOS, 0, 0);
    text_area_ = child(WS_EX_CLIENTEDGE, L"EDIT", L"",
                       ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, 0);
    // Lines come from the upload only, which is bounded in steps.
    SendMessageW(text_area_, EM_SETLIMITTEXT, 0, 0);
    close_button_ = child(0, L"BUTTON", L"Close", BS_DEFPUSHBUTTON | WS_TABSTOP, kCloseId);
}

int Win32UploadDialog::scaled(int pixels_at_96) const {
    return MulDiv(pixels_at_96, static_cast<int>(dpi_), 96);
}

void Win32UploadDialog::apply_dpi(UINT dpi, const RECT* suggested) {
    HWND w = window_.load();
    dpi_ = dpi != 0 ? dpi : 96;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi_) ||
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        if (HFONT font = CreateFontIndirectW(&metrics.lfMessageFont)) {
            for (HWND child : {label_, progress_, text_area_, close_button_}) {
                if (child != nullptr) {
                    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
                }
            }
            if (font_ != nullptr) {
                DeleteObject(font_);
            }
            font_ = font;
        }
    }
    RECT outer{};
    if (suggested != nullptr) {
        outer = *suggested;
    } else {
        outer = RECT{scaled(kClientArea.left), scaled(kClientArea.top), scaled(kClientArea.right),
                     scaled(kClientArea.bottom)};
        AdjustWindowRectExForDpi(&outer, kStyle, FALSE, 0, dpi_);
    }
    // The move lays the window out (WM_SIZE); the same size does not.
    SetWindowPos(w, nullptr, outer.left, outer.top, outer.right - outer.left,
                 outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE);
    lay_out();
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Win32UploadDialog::lay_out() {
    if (label_ == nullptr) {
        return;
    }
    RECT client{};
    GetClientRect(window_.load(), &client);
    const int margin = scaled(kMargin);
    const int spacing = scaled(kSpacing);
    const int width = client.right - 2 * margin;
    int y = margin;
    const int logo_height = logo_ != nullptr ? scaled(logo_size_.cy) : 0;
    logo_rect_ = RECT{margin, y, margin + width, y + logo_height};
    y += logo_height + spacing;

    int text_height = 16;
    if (HDC dc = GetDC(label_)) {
        HGDIOBJ old = SelectObject(dc, font_ != nullptr ? font_ : GetStockObject(DEFAULT_GUI_FONT));
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        text_height = tm.tmHeight + 2;
        SelectObject(dc, old);
        ReleaseDC(label_, dc);
    }
    MoveWindow(label_, margin, y, width, text_height, TRUE);
    y += text_height + spacing;
    const int progress_height = scaled(kProgressHeight);
    MoveWindow(progress_, margin, y, width, progress_height, TRUE);
    y += progress_height + spacing;
    // The log takes what is left above the button.
    const int bottom = client.bottom - margin;
    const int button_height = scaled(kButtonHeight);
    const int log_height = std::max(0, bottom - button_height - spacing - y);
    MoveWindow(text_area_, margin, y, width, log_height, TRUE);
    MoveWindow(close_button_, margin, bottom - button_height, width, button_height, TRUE);
    InvalidateRect(window_.load(), &logo_rect_, TRUE);
}

void Win32UploadDialog::paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_.load(), &ps);
    if (logo_ != nullptr) {
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, logo_);
        // The image's pixels are 96-dpi pixels, as Qt draws them scaled.
        const int cx = scaled(logo_size_.cx);
        const int cy = scaled(logo_size_.cy);
        const int x = logo_rect_.left + (logo_rect_.right - logo_rect_.left - cx) / 2;
        if (cx == logo_size_.cx && cy == logo_size_.cy) {
            BitBlt(dc, x, logo_rect_.top, cx, cy, source, 0, 0, SRCCOPY);
        } else {
            SetStretchBltMode(dc, HALFTONE);
            SetBrushOrgEx(dc, 0, 0, nullptr);
            StretchBlt(dc, x, logo_rect_.top, cx, cy, source, 0, 0, logo_size_.cx, logo_size_.cy,
                       SRCCOPY);
        }
        SelectObject(source, old);
        DeleteDC(source);
    }
    EndPaint(window_.load(), &ps);
}

void Win32UploadDialog::set_progress(int value) {
    SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(std::clamp(value, 0, 100)), 0);
}

void Win32UploadDialog::set_label(const std::wstring& text) {
    SetWindowTextW(label_, text.c_str());
}

void Win32UploadDialog::append(const std::wstring& text) {
    // Each text is a new paragraph at the end; the view follows the end.
    const std::wstring add = (log_started_ ? L"\r\n" : L"") + with_crlf(text);
    log_started_ = true;
    const LRESULT end = GetWindowTextLengthW(text_area_);
    SendMessageW(text_area_, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(text_area_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(add.c_str()));
    SendMessageW(text_area_, EM_SCROLLCARET, 0, 0);
}

void Win32UploadDialog::deliver(UINT message, int value, std::wstring text) {
    if (window_.load() == nullptr && GetCurrentThreadId() == thread_) {
        return;  // closed
    }
    if (GetCurrentThreadId() == thread_) {
        show(message, value, text);
        return;
    }
    auto* payload = new std::wstring(std::move(text));
    HWND w = window_.load();
    if (w == nullptr ||
        !PostMessageW(w, message, static_cast<WPARAM>(value), reinterpret_cast<LPARAM>(payload))) {
        delete payload;  // the window is gone
    }
}

void Win32UploadDialog::show(UINT message, int value, const std::wstring& text) {
    if (window_.load() == nullptr) {
        return;
    }
    if (message == kProgressMessage) {
        set_progress(value);
    } else if (message == kLabelMessage) {
        set_label(text);
    } else {
        append(text);
    }
}

void Win32UploadDialog::Notifications::update_progress(int percent) {
    dialog_.deliver(kProgressMessage, percent, {});
}

void Win32UploadDialog::Notifications::update_label(const std::string& text) {
    dialog_.deliver(kLabelMessage, 0, platform::windows_os::widen(text));
}

void Win32UploadDialog::Notifications::append_text(const std::string& text) {
    dialog_.deliver(kAppendMessage, 0, platform::windows_os::widen(text));
}

void Win32UploadDialog::close() {
    if (abandoned_) {
        return;  // ended by a stop request; the window goes with the process
    }
    if (HWND w = window_.load()) {
        DestroyWindow(w);
    }
}

int Win32UploadDialog::exec() {
    // Thread messages, so that a stop request also ends a loop without a window.
    platform::windows_os::wake_thread_on_stop_request(GetCurrentThreadId(), kStopMessage);
    const UINT_PTR stop_poll = SetTimer(nullptr, 0, kStopPollMs, nullptr);
    if (platform::stop_requested()) {
        PostThreadMessageW(GetCurrentThreadId(), kStopMessage, 0, 0);  // came before the loop
    }
    MSG message;
    BOOL got = 0;
    bool stopped = false;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        if (message.hwnd == nullptr &&
            (message.message == kStopMessage ||
             (message.message == WM_TIMER && message.wParam == stop_poll))) {
            if (platform::stop_requested()) {
                // Ends like its Close button, at once: the window is left to
                // the process's end (destroying it can wait for the display:
                // wine without a window manager waits 2 s for each unmap),
                // and the loop ends here, not by a quit message, which wine
                // without a display never returns.
                abandoned_ = true;
                stopped = true;
                break;
            }
            continue;
        }
        HWND w = window_.load();
        if (w != nullptr && IsDialogMessageW(w, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    KillTimer(nullptr, stop_poll);
    platform::windows_os::wake_thread_on_stop_request(0, 0);
    if (stopped) {
        return 0;  // as the Close button's quit message says
    }
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

LRESULT CALLBACK Win32UploadDialog::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* dialog = reinterpret_cast<Win32UploadDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (dialog == nullptr) {
        return DefWindowProcW(window, message, w, l);
    }
    return dialog->handle(window, message, w, l);
}

LRESULT Win32UploadDialog::handle(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_CREATE:
            window_.store(window);
            create_children(window);
            apply_dpi(GetDpiForWindow(window), nullptr);
            return 0;
        case WM_DPICHANGED:
            // Moved to a screen of another DPI: the system's suggested place.
            apply_dpi(HIWORD(w), reinterpret_cast<const RECT*>(l));
            return 0;
        case WM_ENDSESSION:
            // The session ends: closed like its Close button, so the process
            // ends before the system ends it.
            if (w != FALSE) {
                close();
            }
            return 0;
        case WM_SIZE:
            lay_out();
            return 0;
        case WM_PAINT:
            paint();
            return 0;
        case WM_COMMAND:
            if (LOWORD(w) == kCloseId && HIWORD(w) == BN_CLICKED) {
                close();
            }
            return 0;
        case WM_CTLCOLORSTATIC:
            // The read-only log keeps a white page like the Qt one.
            if (reinterpret_cast<HWND>(l) == text_area_) {
                auto* dc = reinterpret_cast<HDC>(w);
                SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
                SetBkColor(dc, GetSysColor(COLOR_WINDOW));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
            }
            return DefWindowProcW(window, message, w, l);
        case kProgressMessage:
        case kLabelMessage:
        case kAppendMessage: {
            // A posted notification owns its text.
            const std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(l));
            show(message, static_cast<int>(w), text ? *text : std::wstring());
            return 0;
        }
        case WM_DESTROY:
            window_.store(nullptr);
            label_ = progress_ = text_area_ = close_button_ = nullptr;
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

}  // namespace vorlo::uploader
