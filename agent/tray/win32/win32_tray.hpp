#pragma once
// The tray icon on Windows: a hidden window of the tray (main) thread owns a
// notification-area icon (Shell_NotifyIconW) and opens the menu model as a
// pop-up menu on a right-click or the keyboard's context-menu key. The menu is
// built from the model each time it opens, so its texts, marks and enabled
// states are those of that moment; a refresh while it is open updates it in
// place. When Explorer restarts (the "TaskbarCreated" broadcast) the icon is
// loaded at the shell's size and added again; an add that the shell refuses
// (a busy shell at sign-in) is tried again every 2 s for a minute. At the end
// of the session the icon goes and the agent ends like Quit.
//
// Threads: construct, show, run, hide and stop on the tray thread.
// set_title and request_menu_refresh may be called from any thread: they
// post to the window and never block; requests that arrive while one is
// pending fold into it. The window is made by show(), so a main thread that
// is busy before its loop runs (the first discovery) holds no window that
// other programs' broadcasts would wait for.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "agent/config/tray_host.hpp"
#include "agent/tray/menu_entry.hpp"
#include "agent/tray/quit.hpp"
#include "agent/tray/win32/popup_menu.hpp"

namespace vorlo::agent::tray {

class Win32Tray final : public TrayHost, public TrayControl {
  public:
    // The icon at a size in pixels; the tray owns what it returns.
    using IconSource = std::function<HICON(int size)>;
    // The shell's Shell_NotifyIconW, replaceable for tests.
    using ShellCall = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);

    // `menu` must outlive the tray. The icon is asked for at the size the
    // shell wants for the window's DPI, again when that changes.
    Win32Tray(const std::string& name, IconSource icon, const std::string& title, const Menu& menu);
    // One fixed icon, owned by the tray.
    Win32Tray(const std::string& name, HICON icon, const std::string& title, const Menu& menu);
    ~Win32Tray() override;
    Win32Tray(const Win32Tray&) = delete;
    Win32Tray& operator=(const Win32Tray&) = delete;

    void set_title(const std::string& title) override;
    void request_menu_refresh() override;

    // Makes the window and adds the icon. False when the window cannot be made;
    // an icon that the shell refuses (no notification area yet) is added when
    // the shell announces itself.
    bool show();
    // Serves the window until stop(); returns the status given to stop.
    int run();
    void hide() override;
    void stop() override;
    // From show() on, a console stop request (Ctrl+C, the console's close)
    // ends the agent like the menu's Quit.
    void quit_on_stop_requests() { quit_on_stop_requests_ = true; }

    // For tests and tools: the window, the menu while it is open, the title
    // shown now, and whether the shell holds the icon.
    HWND window() const { return window_.load(); }
    PopupMenu* open_menu() { return open_.get(); }
    const std::wstring& shown_title() const { return shown_title_; }
    bool icon_added() const { return added_; }
    // The size in pixels the icon was last loaded at.
    int icon_size() const { return icon_size_; }
    void use_shell(ShellCall call) { shell_ = call; }
    // Opens the menu at the screen point and runs the chosen entry.
    void open_menu_at(POINT where);

  private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(HWND window, UINT message, WPARAM w, LPARAM l);
    void add_icon();
    void load_icon();
    void icon_gone();
    void take_title();
    void take_refresh();
    void choose(const MenuEntry& entry);
    void post(UINT message);

    std::wstring name_;
    IconSource icon_source_;
    HICON icon_ = nullptr;
    int icon_size_ = 0;
    ShellCall shell_;
    int add_tries_left_ = 0;
    // A right-button release came just before the context-menu notification:
    // the menu opens at the cursor, not at the keyboard's anchor.
    bool mouse_menu_ = false;
    const Menu& menu_;
    std::atomic<HWND> window_{nullptr};
    UINT taskbar_created_ = 0;
    bool visible_ = false;
    bool added_ = false;
    bool version4_ = false;
    bool quit_on_stop_requests_ = false;
    std::wstring shown_title_;
    std::unique_ptr<PopupMenu> open_;
    // Handed from any thread to the tray thread: the newest title not yet
    // shown (owned), and whether a refresh is pending.
    std::atomic<std::wstring*> pending_title_{nullptr};
    std::atomic<bool> refresh_pending_{false};
};

}  // namespace vorlo::agent::tray
