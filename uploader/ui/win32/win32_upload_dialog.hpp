#pragma once
// The upload window on Windows, drawn with Win32: the logo ("vorlo.png" from
// the working directory, centred, through GDI+), the status line, the
// progress bar (0 to 100), the read-only log (plain text, always scrolled to
// its end) and the Close button, top to bottom; title "Vorlo Config Uploader
// v2.0", client area at 100,100 with 600 x 400 pixels at 96 dpi, as the Qt
// window. Every size is scaled from 96 dpi to the window's DPI, the text is
// the system's message font at that DPI, and a move to a screen of another
// DPI lays the window out again.
//
// Threads: build, run and close on one thread (the main thread). The
// notifications may come from any thread: on the window's thread they are
// shown at once, from another they are posted to the window and shown in the
// order sent as its loop runs. Once the window is gone they are dropped.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "uploader/upload_notifications.hpp"
#include "uploader/upload_window.hpp"

namespace vorlo::uploader {

class Win32UploadDialog final : public UploadWindow {
  public:
    // Builds the window and shows it.
    Win32UploadDialog();
    ~Win32UploadDialog() override;
    Win32UploadDialog(const Win32UploadDialog&) = delete;
    Win32UploadDialog& operator=(const Win32UploadDialog&) = delete;

    UploadNotifications& notifications() override { return notifications_; }
    // Runs the loop until the window is closed; a console stop request
    // (platform/stop_request.hpp) ends it like the Close button, with the
    // same status, leaving the window to the process's end.
    int exec() override;
    // Closes the window as its Close button does.
    void close();

    // The parts of the window, for tests and tools; nullptr once it is gone.
    HWND window() const { return window_.load(); }
    HWND label() const { return label_; }
    HWND progress() const { return progress_; }
    HWND text_area() const { return text_area_; }
    HWND close_button() const { return close_button_; }
    bool has_logo() const { return logo_ != nullptr; }
    RECT logo_rect() const { return logo_rect_; }
    UINT dpi() const { return dpi_; }
    HFONT font() const { return font_; }

  private:
    class Notifications final : public UploadNotifications {
      public:
        explicit Notifications(Win32UploadDialog& dialog) : dialog_(dialog) {}
        void update_progress(int percent) override;
        void update_label(const std::string& text) override;
        void append_text(const std::string& text) override;

      private:
        Win32UploadDialog& dialog_;
    };

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(HWND window, UINT message, WPARAM w, LPARAM l);
    void create_children(HWND window);
    // The font and the window's size for `dpi`; `suggested` is the system's
    // rectangle on a DPI change, else the client area at 100,100 scaled.
    void apply_dpi(UINT dpi, const RECT* suggested);
    int scaled(int pixels_at_96) const;
    void lay_out();
    void paint();
    void set_progress(int value);
    void set_label(const std::wstring& text);
    void append(const std::wstring& text);
    // Shows at once on the window's thread, else posts; drops once it is gone.
    void deliver(UINT message, int value, std::wstring text);
    void show(UINT message, int value, const std::wstring& text);

    // Read by the threads that send notifications; null once the window is gone.
    std::atomic<HWND> window_{nullptr};
    DWORD thread_ = 0;
    HWND label_ = nullptr;
    HWND progress_ = nullptr;
    HWND text_area_ = nullptr;
    HWND close_button_ = nullptr;
    HFONT font_ = nullptr;
    UINT dpi_ = 96;
    HBITMAP logo_ = nullptr;
    SIZE logo_size_{};
    RECT logo_rect_{};
    ULONG_PTR gdiplus_ = 0;
    bool log_started_ = false;
    // Set when a stop request ended the loop: the window is not destroyed.
    bool abandoned_ = false;
    Notifications notifications_{*this};
};

}  // namespace vorlo::uploader
