#include "platform/windows/https_chain_check.hpp"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <memory>

#include "common/tls_refusals.hpp"
#include "platform/windows/win_text.hpp"

namespace vorlo::platform::windows_os {

namespace {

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

bool self_issued(const CERT_CONTEXT* cert) {
    return CertCompareCertificateName(X509_ASN_ENCODING, &cert->pCertInfo->Subject,
                                      &cert->pCertInfo->Issuer) != FALSE;
}

// Expired or not yet valid, for the first certificate of the chain that is
// not valid now; nothing when all are.
const char* time_problem(const CERT_SIMPLE_CHAIN& chain) {
    for (DWORD i = 0; i < chain.cElement; ++i) {
        const LONG when =
            CertVerifyTimeValidity(nullptr, chain.rgpElement[i]->pCertContext->pCertInfo);
        if (when < 0) {
            return tls_refusal::not_yet_valid;
        }
        if (when > 0) {
            return tls_refusal::expired;
        }
    }
    return nullptr;
}

// Whether `cert` may issue certificates: its basic constraints say it is an
// authority. An old root without the extension (it names itself as its
// issuer) counts as one.
bool is_authority(const CERT_CONTEXT* cert) {
    const CERT_INFO* info = cert->pCertInfo;
    const CERT_EXTENSION* ext =
        CertFindExtension(szOID_BASIC_CONSTRAINTS2, info->cExtension, info->rgExtension);
    if (ext == nullptr) {
        return self_issued(cert);
    }
    CERT_BASIC_CONSTRAINTS2_INFO constraints{};
    DWORD size = sizeof constraints;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_BASIC_CONSTRAINTS2, ext->Value.pbData,
                             ext->Value.cbData, 0, nullptr, &constraints, &size)) {
        return false;
    }
    return constraints.fCA != FALSE;
}

// Whether `cert` may serve for server authentication: it names no extended
// key usage at all, or names server authentication among them.
bool meant_for_servers(const CERT_CONTEXT* cert) {
    const CERT_INFO* info = cert->pCertInfo;
    const CERT_EXTENSION* ext =
        CertFindExtension(szOID_ENHANCED_KEY_USAGE, info->cExtension, info->rgExtension);
    if (ext == nullptr) {
        return true;
    }
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ENHANCED_KEY_USAGE, ext->Value.pbData,
                             ext->Value.cbData, 0, nullptr, nullptr, &size) ||
        size == 0) {
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[size]);
    auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.get());
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ENHANCED_KEY_USAGE, ext->Value.pbData,
                             ext->Value.cbData, 0, nullptr, usage, &size)) {
        return false;
    }
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
        if (std::string_view(usage->rgpszUsageIdentifier[i]) == szOID_PKIX_KP_SERVER_AUTH) {
            return true;
        }
    }
    return false;
}

// The chain engine's verdict in words; nothing when it found no fault.
std::string status_problem(DWORD status, const CERT_SIMPLE_CHAIN& chain) {
    if (status == 0) {
        return {};
    }
    if (status & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT)) {
        return tls_refusal::untrusted_authority;
    }
    if (status & CERT_TRUST_IS_NOT_TIME_VALID) {
        const char* why = time_problem(chain);
        return why != nullptr ? why : tls_refusal::expired;
    }
    if (status & CERT_TRUST_INVALID_BASIC_CONSTRAINTS) {
        return tls_refusal::issuer_not_authority;
    }
    if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) {
        return tls_refusal::wrong_purpose;
    }
    if (status & CERT_TRUST_IS_REVOKED) {
        return tls_refusal::revoked;
    }
    if (status & CERT_TRUST_IS_NOT_SIGNATURE_VALID) {
        return tls_refusal::bad_signature;
    }
    if (status & CERT_TRUST_IS_EXPLICIT_DISTRUST) {
        return "certificate is distrusted by this system";
    }
    if (status & CERT_TRUST_IS_CYCLIC) {
        return "certificate chain goes round in a circle";
    }
    if (status & CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT) {
        return "certificate has a critical extension this system does not know";
    }
    if (status &
        (CERT_TRUST_INVALID_EXTENSION | CERT_TRUST_INVALID_POLICY_CONSTRAINTS |
         CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT |
         CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT | CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT |
         CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT | CERT_TRUST_NO_ISSUANCE_CHAIN_POLICY)) {
        return "certificate chain breaks the constraints of its authorities";
    }
    return "certificate chain is not valid";
}

}  // namespace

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

    // The chain is built for server authentication: a certificate (or an
    // authority above it) restricted to other purposes is flagged.
    LPSTR server_auth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = server_auth;
    const CERT_CHAIN_CONTEXT* raw = nullptr;
    if (!CertGetCertificateChain(nullptr, leaf, nullptr, extra.get(), &para, 0, nullptr, &raw)) {
        return "certificate chain cannot be built: " + error_text(GetLastError());
    }
    std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer> chain(raw);
    if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
        return "certificate chain is empty";
    }
    const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
    const CERT_CONTEXT* root = simple.rgpElement[simple.cElement - 1]->pCertContext;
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
    } else if (!self_issued(root)) {
        // Any other chain must end in a root (a certificate that names itself
        // as its issuer); wine does not flag one that stops short.
        status |= CERT_TRUST_IS_PARTIAL_CHAIN;
    }
    if (std::string problem = status_problem(status, simple); !problem.empty()) {
        return problem;
    }
    // What the chain engine may leave unflagged (wine does): validity times,
    // issuers that are no authority, purposes other than server authentication.
    if (const char* why = time_problem(simple)) {
        return why;
    }
    for (DWORD i = 1; i < simple.cElement; ++i) {
        if (!is_authority(simple.rgpElement[i]->pCertContext)) {
            return tls_refusal::issuer_not_authority;
        }
    }
    for (DWORD i = 0; i < simple.cElement; ++i) {
        if (!meant_for_servers(simple.rgpElement[i]->pCertContext)) {
            return tls_refusal::wrong_purpose;
        }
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
    switch (static_cast<HRESULT>(result.dwError)) {
        case S_OK:
            return {};
        case CERT_E_CN_NO_MATCH:
            return tls_refusal::wrong_name(host);
        case CERT_E_EXPIRED:
            return time_problem(simple) != nullptr ? time_problem(simple) : tls_refusal::expired;
        case CERT_E_UNTRUSTEDROOT:
        case CERT_E_CHAINING:
            return tls_refusal::untrusted_authority;
        case CERT_E_WRONG_USAGE:
            return tls_refusal::wrong_purpose;
        case CERT_E_REVOKED:
            return tls_refusal::revoked;
        default:
            return "certificate is not valid: " + error_text(result.dwError);
    }
}

}  // namespace vorlo::platform::windows_os
