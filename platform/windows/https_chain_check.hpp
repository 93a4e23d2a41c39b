#pragma once
// Our own check of a server's certificate chain, on top of WinHTTP's: the
// chain is built asking for server authentication and must be complete;
// every certificate must be valid now and properly signed, every issuer a
// certificate authority, every certificate that limits its purposes must
// allow server authentication; the certificate must name the host, and the
// root must be a root the system trusts or one of the extra authorities of a
// PEM file.
//
// WinHTTP alone cannot trust extra authorities for one request, and wine's
// certificate policy accepts a chain that stops short of any root (a partial
// chain) and, with an unknown authority allowed, any purpose; the check below
// refuses both, and looks at validity times, issuers and purposes itself
// besides reading the chain engine's verdict, so that wine and Windows refuse
// the same chains with the same words (common/tls_refusals.hpp).
#include <string>
#include <vector>

namespace vorlo::platform::windows_os {

// Checks the chain of `server_cert` (a PCCERT_CONTEXT, passed as void* to
// keep windows.h out of this header) for `host`, with `extra_roots` (DER)
// trusted beside the system's roots. Returns an empty string when the chain
// is good, else what is wrong with it, in words ("certificate has expired",
// ...).
std::string check_server_chain(const void* server_cert, const std::string& host,
                               const std::vector<std::string>& extra_roots);

}  // namespace vorlo::platform::windows_os
