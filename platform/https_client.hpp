#pragma once
// One HTTPS GET with bounds, for the agent's release check.
//
// The certificate of the peer is always checked (the system's authorities,
// plus those of `extra_ca_file` when given): it must be valid now, name the
// host, be meant for server authentication and come from a chain of
// certificate authorities; the connection is TLS 1.2 or later. Every refusal
// says why in words (common/tls_refusals.hpp) and names the refused address.
// Redirects are followed, but only to other https addresses. The request gives up after `timeout_s`
// seconds in total, and a body longer than `max_body` bytes is a failure, so a bad network or a bad
// server can never hold the caller for long or fill memory.
#include <cstddef>
#include <stdexcept>
#include <string>

#include "common/pem_certificates.hpp"

namespace vorlo::platform {

struct HttpsRequest {
    std::string url;  // "https://host[:port]/path"
    // PEM file of extra trusted authorities; empty: none. It is read with
    // read_authority_file; a file that cannot be used fails the request.
    std::string extra_ca_file;
    double timeout_s = 10.0;                      // whole request, name lookup to last byte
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

// Reads a PEM file of extra authorities (a UTF-8 path): a regular file of at
// most authority_file_limit bytes, opened without waiting on its kind, every
// certificate block readable. `problem` says why it cannot be used ("does not
// exist", "is not a regular file", "is longer than 4194304 bytes", "holds no
// certificate", the system's reason, ...). Never throws.
PemCertificates read_authority_file(const std::string& path);

// Performs the GET. Any HTTP status is returned as it is; judging it is the
// caller's business. Throws HttpsError when no complete answer came.
HttpsResponse https_get(const HttpsRequest& request);

}  // namespace vorlo::platform
