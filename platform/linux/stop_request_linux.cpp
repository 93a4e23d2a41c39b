/*
 * Turns SIGINT and SIGTERM into a flag for the program to poll, and can start threads with both
 * signals blocked, leaving delivery to other threads.
 */
#include <pthread.h>
#include <signal.h>

#include "platform/stop_request.hpp"

namespace vorlo::platform {

namespace {
volatile sig_atomic_t g_stop = 0;

void on_stop_signal(int) {
    g_stop = 1;
}

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

void watch_stop_requests() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    // Restartable system calls resume after the handler instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool stop_requested() {
    return g_stop != 0;
}

void start_threads_without_stop_requests(const std::function<void()>& start) {
    const sigset_t set = stop_signals();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &set, &old);  // new threads inherit this mask
    try {
        start();
    } catch (...) {
        // Without this, a throwing start() would leave both signals blocked in the calling thread.
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace vorlo::platform
