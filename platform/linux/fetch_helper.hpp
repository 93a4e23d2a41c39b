#pragma once
// The release check's GET runs in a helper program, traylink-fetch, so that
// libcurl and its TLS stack never map into the agent's long-running process.
//
// Where the helper is looked for, in order:
//   1. beside the running program (the folder of /proc/self/exe);
//   2. ../lib/vorlo/ from that folder (an installed package: bin/traylink,
//      lib/vorlo/traylink-fetch).
#include <string>
#include <vector>

#include "platform/https_client.hpp"

namespace vorlo::platform::linux_os {

inline constexpr const char* kFetchHelperName = "traylink-fetch";

// The folder of the running program ("" when it cannot be told).
std::string program_dir();

// The places looked at, for a program in folder `program_dir`.
std::vector<std::string> fetch_helper_candidates(const std::string& program_dir);

// The first candidate that is an executable file; empty when none is.
std::string find_fetch_helper();

// Runs `helper` for `request`: starts it once, reads its answer (at most
// max_body plus one line), waits for it. The helper bounds the request by
// timeout_s itself; should it not end by then plus `grace_s`, it is killed.
// Throws HttpsError for every failure, the helper's own included.
HttpsResponse fetch_through_helper(const std::string& helper, const HttpsRequest& request,
                                   double grace_s = 5.0);

}  // namespace vorlo::platform::linux_os
