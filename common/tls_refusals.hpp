#pragma once
// Why a release server's connection was refused, in the same words on every
// system: the Linux fetch helper and the Windows client both describe their
// refusals with these texts (followed by the refused address in brackets).
#include <string>

namespace vorlo::tls_refusal {

inline constexpr const char* expired = "certificate has expired";
inline constexpr const char* not_yet_valid = "certificate is not yet valid";
inline constexpr const char* untrusted_authority =
    "certificate is signed by an untrusted authority";
inline constexpr const char* wrong_purpose = "certificate is not meant for server authentication";
inline constexpr const char* issuer_not_authority =
    "certificate chain holds an issuer that is not a certificate authority";
inline constexpr const char* revoked = "certificate is revoked";
inline constexpr const char* bad_signature = "certificate signature is not valid";
inline constexpr const char* protocol_too_old = "the server offers no protocol of TLS 1.2 or later";
// Where the client cannot tell the protocol from the ciphers as the cause.
inline constexpr const char* handshake_failed =
    "TLS handshake failed: the server offers no protocol of TLS 1.2 or later, or no cipher in "
    "common";

inline std::string wrong_name(const std::string& host) {
    return "certificate subject name does not match the host name " + host;
}

// The one line printed when TRAYLINK_CA_FILE is not used; the check then
// trusts the system's authorities only.
inline std::string authority_file_refused(const std::string& path, const std::string& why) {
    return "Certificate file " + path + " not used: " + why +
           "; only the system's authorities are trusted";
}

}  // namespace vorlo::tls_refusal
