#pragma once
// The GET itself, over libcurl: bounds, certificate checks and https-only
// redirects as platform/https_client.hpp describes them.
#include "platform/https_client.hpp"

namespace vorlo::fetch {

// Throws platform::HttpsError when no complete answer came.
platform::HttpsResponse curl_get(const platform::HttpsRequest& request);

}  // namespace vorlo::fetch
