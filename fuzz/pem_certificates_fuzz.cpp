// Authority file reader: any bytes give either certificates or a problem,
// never both, and the certificates read back the same from their own PEM text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/pem_certificates.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vorlo::PemCertificates got = vorlo::pem_certificates(text);
    if (got.problem.empty() == got.der.empty()) {
        std::abort();
    }
    if (!got.der.empty() && vorlo::pem_certificates(vorlo::pem_text(got.der)).der != got.der) {
        std::abort();
    }
    return 0;
}
