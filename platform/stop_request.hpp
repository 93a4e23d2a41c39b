#pragma once
// A request to end the program from outside (Ctrl+C, a termination request
// from the system), turned into a flag that the program polls.

namespace vorlo::platform {

// From now on the interrupt and termination requests set the flag instead of
// ending the process.
void watch_stop_requests();
// True once such a request has arrived.
bool stop_requested();

}  // namespace vorlo::platform
