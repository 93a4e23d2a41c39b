#pragma once
// Our own check of a server's certificate chain, on top of WinHTTP's: the
// chain must be complete, every certificate valid now and properly signed,
// the certificate must name the host, and its root must be a root the
// system trusts or one of the extra authorities of a PEM file.
//
// WinHTTP alone cannot trust extra authorities for one request, and wine's
// certificate policy accepts a chain that stops short of any root (a partial
// chain); the check below refuses it on both systems.
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::platform::windows_os {

// The DER bytes of each "-----BEGIN CERTIFICATE-----" block of a PEM text,
// in order; blocks that do not decode are skipped.
std::vector<std::string> pem_certificates(std::string_view pem);

// Checks the chain of `server_cert` (a PCCERT_CONTEXT, passed as void* to
// keep windows.h out of this header) for `host`, with `extra_roots` (DER)
// trusted beside the system's roots. Returns an empty string when the chain
// is good, else what is wrong with it ("certificate ...").
std::string check_server_chain(const void* server_cert, const std::string& host,
                               const std::vector<std::string>& extra_roots);

}  // namespace vorlo::platform::windows_os
