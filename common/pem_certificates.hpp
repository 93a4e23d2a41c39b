#pragma once
// The certificates of a PEM file of extra authorities (TRAYLINK_CA_FILE),
// read the same way on every system. Text outside the
// "-----BEGIN CERTIFICATE-----" / "-----END CERTIFICATE-----" blocks is
// ignored (bundles carry comments), but every block must decode to a DER
// certificate, and a file without any block holds no certificate.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo {

// The largest authority file read; the system's whole bundle is a few
// hundred KiB.
inline constexpr std::size_t authority_file_limit = std::size_t{4} << 20;

struct PemCertificates {
    std::vector<std::string> der;  // the DER bytes of each block, in order
    std::string problem;           // empty when the text is good, else why not
};

// `problem` reads "holds no certificate", "certificate N has no end line" or
// "certificate N is not a readable certificate" (N counts from 1); `der` is
// empty whenever `problem` is set.
PemCertificates pem_certificates(std::string_view text);

// The PEM text of `der` certificates, 64 characters a line.
std::string pem_text(const std::vector<std::string>& der);

}  // namespace vorlo
