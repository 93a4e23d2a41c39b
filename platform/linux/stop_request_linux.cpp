#include <signal.h>

#include "platform/stop_request.hpp"

namespace vorlo::platform {

namespace {
volatile sig_atomic_t g_stop = 0;

void on_stop_signal(int) {
    g_stop = 1;
}
}  // namespace

void watch_stop_requests() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool stop_requested() {
    return g_stop != 0;
}

}  // namespace vorlo::platform
