// Stop requests on Windows: a console control handler turns Ctrl+C, Ctrl+Break
// and the console's close into the flag the program polls.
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

namespace vorlo::platform {

namespace {

std::atomic<bool> g_stop{false};

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            g_stop.store(true);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            g_stop.store(true);
            // The process ends when this returns: give the program's own
            // shut-down (which saves the display state) time to run.
            Sleep(4000);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void watch_stop_requests() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool stop_requested() {
    return g_stop.load();
}

void start_threads_without_stop_requests(const std::function<void()>& start) {
    start();
}

}  // namespace vorlo::platform
