// Stop requests on Windows: a console control handler turns Ctrl+C, Ctrl+Break
// and the console's close into the flag the program polls, and wakes the window
// that asked for it (stop_wake.hpp) so its thread need not poll.
//
// The handler runs on a thread the system starts for it, so no thread of ours
// takes the request and start_threads_without_stop_requests only runs its
// function. A close, log-off or shut-down ends the process once the handler
// returns (after a few seconds at most), so for those the handler waits for
// the program to finish its own way out, within that grace.
//
// Under wine, SIGINT reaches the program as CTRL_C_EVENT; SIGTERM ends it at
// once without any event (wine delivers it to no handler).
#include <windows.h>

#include <atomic>

#include "platform/stop_request.hpp"
#include "platform/windows/stop_wake.hpp"

namespace vorlo::platform {

namespace {

std::atomic<bool> g_stop{false};
std::atomic<HWND> g_wake_window{nullptr};
std::atomic<UINT> g_wake_message{0};
std::atomic<DWORD> g_wake_thread{0};
std::atomic<UINT> g_wake_thread_message{0};

BOOL WINAPI on_console_event(DWORD event) {
    if (!windows_os::take_console_event(event)) {
        return FALSE;
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The process ends when this returns: give the program's own
        // shut-down (which saves the display state) time to run.
        Sleep(4000);
    }
    return TRUE;
}

}  // namespace

void watch_stop_requests() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

namespace windows_os {

void wake_on_stop_request(HWND window, UINT message) {
    g_wake_message.store(message);
    g_wake_window.store(window);
}

void wake_thread_on_stop_request(DWORD thread, UINT message) {
    g_wake_thread_message.store(message);
    g_wake_thread.store(thread);
}

bool take_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return false;
    }
    g_stop.store(true);
    if (HWND window = g_wake_window.load()) {
        PostMessageW(window, g_wake_message.load(), 0, 0);
    }
    if (const DWORD thread = g_wake_thread.load(); thread != 0) {
        PostThreadMessageW(thread, g_wake_thread_message.load(), 0, 0);
    }
    return true;
}

}  // namespace windows_os

bool stop_requested() {
    return g_stop.load();
}

void start_threads_without_stop_requests(const std::function<void()>& start) {
    start();
}

}  // namespace vorlo::platform
