#pragma once
// One HTTPS GET with bounds, for the agent's release check.
//
// The certificate of the peer is always checked (the system's authorities,
// plus those of `extra_ca_file` when given). Redirects are followed, but only
// to other https addresses. The request gives up after `timeout_s` seconds in
// total, and a body longer than `max_body` bytes is a failure, so a bad
// network or a bad server can never hold the caller for long or fill memory.
#include <cstddef>
#include <stdexcept>
#include <string>

namespace vorlo::platform {

struct HttpsRequest {
    std::string url;            // "https://host[:port]/path"
    std::string extra_ca_file;  // PEM file of extra trusted authorities; empty: none
    double timeout_s = 10.0;    // whole request, name lookup to last byte
    std::size_t max_body = std::size_t{1} << 20;  // bytes
};

struct HttpsResponse {
    long status = 0;   // HTTP status of the last answer (after redirects)
    std::string body;  // raw bytes of the body
};

// A request that did not produce an answer: no network, name lookup, TLS or
// certificate failure, timeout, a body over the limit. what() describes it.
class HttpsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Performs the GET. Any HTTP status is returned as it is; judging it is the
// caller's business. Throws HttpsError when no complete answer came.
HttpsResponse https_get(const HttpsRequest& request);

}  // namespace vorlo::platform
