#include "platform/windows/https_chain_check.hpp"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <memory>

#include "platform/windows/win_text.hpp"

namespace vorlo::platform::windows_os {

namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

struct StoreCloser {
    void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
struct ChainFreer {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};

bool same_der(const CERT_CONTEXT* cert, const std::string& der) {
    return cert->cbCertEncoded == der.size() &&
           std::equal(der.begin(), der.end(), reinterpret_cast<const char*>(cert->pbCertEncoded));
}

std::string chain_problem(DWORD status) {
    if (status & CERT_TRUST_IS_PARTIAL_CHAIN) {
        return "certificate chain does not reach a trusted authority";
    }
    if (status & CERT_TRUST_IS_UNTRUSTED_ROOT) {
        return "certificate is signed by an untrusted authority";
    }
    if (status & CERT_TRUST_IS_NOT_TIME_VALID) {
        return "certificate has expired or is not yet valid";
    }
    if (status & CERT_TRUST_IS_REVOKED) {
        return "certificate is revoked";
    }
    if (status & CERT_TRUST_IS_NOT_SIGNATURE_VALID) {
        return "certificate signature is not valid";
    }
    return "certificate chain is not valid (status " + std::to_string(status) + ")";
}

}  // namespace

std::vector<std::string> pem_certificates(std::string_view pem) {
    std::vector<std::string> out;
    for (std::size_t at = pem.find(kBegin); at != std::string_view::npos;
         at = pem.find(kBegin, at)) {
        const std::size_t end = pem.find(kEnd, at);
        if (end == std::string_view::npos) {
            break;
        }
        const std::string_view block = pem.substr(at, end + kEnd.size() - at);
        DWORD size = 0;
        if (CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                 CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr) &&
            size > 0) {
            std::string der(size, '\0');
            if (CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                     CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()),
                                     &size, nullptr, nullptr)) {
                der.resize(size);
                out.push_back(std::move(der));
            }
        }
        at = end + kEnd.size();
    }
    return out;
}

std::string check_server_chain(const void* server_cert, const std::string& host,
                               const std::vector<std::string>& extra_roots) {
    const auto* leaf = static_cast<const CERT_CONTEXT*>(server_cert);
    // The certificates the server sent, and the extra authorities, are the
    // material the chain may be built from beside the system's stores.
    std::unique_ptr<void, StoreCloser> extra(
        CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
    std::unique_ptr<void, StoreCloser> pem_store(
        CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!extra || !pem_store) {
        return "certificate check failed: " + error_text(GetLastError());
    }
    for (const std::string& der : extra_roots) {
        CertAddEncodedCertificateToStore(
            pem_store.get(), X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
            static_cast<DWORD>(der.size()), CERT_STORE_ADD_USE_EXISTING, nullptr);
    }
    CertAddStoreToCollection(extra.get(), pem_store.get(), 0, 0);
    if (leaf->hCertStore != nullptr) {
        CertAddStoreToCollection(extra.get(), leaf->hCertStore, 0, 0);
    }

    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    const CERT_CHAIN_CONTEXT* raw = nullptr;
    if (!CertGetCertificateChain(nullptr, leaf, nullptr, extra.get(), &para, 0, nullptr, &raw)) {
        return "certificate chain cannot be built: " + error_text(GetLastError());
    }
    std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer> chain(raw);
    if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
        return "certificate chain is empty";
    }
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    bool extra_root = false;
    for (const std::string& der : extra_roots) {
        extra_root = extra_root || same_der(root, der);
    }
    DWORD status = chain->TrustStatus.dwErrorStatus;
    // Revocation is not asked for. An authority from the PEM file is trusted
    // although the system does not know it, and it anchors the chain even
    // when it is an intermediate one (as with the Linux client).
    status &= ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                  CERT_TRUST_IS_OFFLINE_REVOCATION);
    if (extra_root) {
        status &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN);
    } else if (!CertCompareCertificateName(X509_ASN_ENCODING, &root->pCertInfo->Subject,
                                           &root->pCertInfo->Issuer)) {
        // Any other chain must end in a root (a certificate that names itself
        // as its issuer); wine does not flag one that stops short.
        status |= CERT_TRUST_IS_PARTIAL_CHAIN;
    }
    if (status != 0) {
        return chain_problem(status);
    }

    // The name check, with the root trust settled above.
    std::wstring wide_host = widen(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = extra_root ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0;
    ssl.pwszServerName = wide_host.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS result{};
    result.cbSize = sizeof result;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &result)) {
        return "certificate check failed: " + error_text(GetLastError());
    }
    if (result.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) {
        return "certificate subject name does not match the host name " + host;
    }
    if (result.dwError != 0) {
        return "certificate is not valid: " + error_text(result.dwError);
    }
    return {};
}

}  // namespace vorlo::platform::windows_os
