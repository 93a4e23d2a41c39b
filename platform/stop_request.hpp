#pragma once
// A request to end the program from outside (Ctrl+C, a termination request
// from the system), turned into a flag that the program polls.
#include <functional>

namespace vorlo::platform {

// From now on the interrupt and termination requests set the flag instead of
// ending the process.
void watch_stop_requests();
// True once such a request has arrived.
bool stop_requested();
// Runs `start` so that threads it starts never take a stop request
// themselves (it would cut short a wait in progress there); the requests go
// to the calling thread, which polls the flag.
void start_threads_without_stop_requests(const std::function<void()>& start);

}  // namespace vorlo::platform
