// HTTPS GET over libcurl.
#include "tools/traylink-fetch/curl_get.hpp"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/pem_certificates.hpp"
#include "common/tls_refusals.hpp"
#include "platform/settings_file.hpp"

namespace vorlo::fetch {
namespace {

using platform::HttpsError;
using platform::HttpsRequest;
using platform::HttpsResponse;
using Steady = std::chrono::steady_clock;

// Hop 0 is the address asked for, so ten redirects are followed, which makes at most eleven
// requests; an eleventh redirect throws.
constexpr long kMaxRedirects = 10;

// Certificate verification results of the TLS library (X509_V_ERR_* of
// OpenSSL's x509_vfy.h, whose values are fixed); its headers are not needed
// for these few.
constexpr long kUnableToGetIssuer = 2;
constexpr long kSignatureFailure = 7;
constexpr long kNotYetValid = 9;
constexpr long kExpired = 10;
constexpr long kSelfSignedLeaf = 18;
constexpr long kSelfSignedInChain = 19;
constexpr long kUnableToGetIssuerLocally = 20;
constexpr long kUnableToVerifyLeaf = 21;
constexpr long kRevoked = 23;
constexpr long kInvalidPurpose = 26;
constexpr long kInvalidNonCa = 37;
constexpr long kHostnameMismatch = 62;
constexpr long kInvalidCa = 79;

// Shared between curl_get and write_body through curl's user pointer. The limit must be set before
// the transfer starts, as its default of 0 refuses the first byte.
struct BodySink {
    std::string body;
    std::size_t limit = 0;
    bool too_long = false;
};

// Tests the size before appending, so the body never grows past the limit. With a limit of 100 and
// 90 bytes held, a chunk of 10 is taken and one of 11 stops the transfer.
size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    if (sink->body.size() + n > sink->limit) {
        sink->too_long = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    sink->body.append(data, n);
    return n;
}

// Turns a failed setup call into an HttpsError. The transfer's own result does not go through
// here, because curl_get builds a more exact message for it.
void check(CURLcode rc, const char* what) {
    if (rc != CURLE_OK) {
        throw HttpsError(std::string(what) + ": " + curl_easy_strerror(rc));
    }
}

// Lets unique_ptr own the handle, so it is released on each throw out of curl_get as well.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Picks the host out of the address for the wrong-name message, without port or path. An address
// that cannot be parsed comes back whole, so the message still names something.
std::string host_of(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), curl_url_cleanup);
    char* host = nullptr;
    if (parts && curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parts.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        // The host is curl's allocation: it is copied first and then given back with curl_free.
        std::string out = host;
        curl_free(host);
        return out;
    }
    return url;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Words for a refused certificate, from the verification result.
std::string certificate_refusal(long verify, const std::string& host, const std::string& curl) {
    // Several results share one wording: the five issuer and self-signed codes all mean that no
    // chain to a known authority could be built.
    switch (verify) {
        case kNotYetValid:
            return tls_refusal::not_yet_valid;
        case kExpired:
            return tls_refusal::expired;
        case kUnableToGetIssuer:
        case kSelfSignedLeaf:
        case kSelfSignedInChain:
        case kUnableToGetIssuerLocally:
        case kUnableToVerifyLeaf:
            return tls_refusal::untrusted_authority;
        case kSignatureFailure:
            return tls_refusal::bad_signature;
        case kRevoked:
            return tls_refusal::revoked;
        case kInvalidCa:
        case kInvalidNonCa:
            return tls_refusal::issuer_not_authority;
        case kInvalidPurpose:
            return tls_refusal::wrong_purpose;
        case kHostnameMismatch:
            return tls_refusal::wrong_name(host);
        default:
            // The chain was good, and curl's own check of the name refused it
            // ("... does not match target host name ...").
            if (contains(curl, "target host name")) {
                return tls_refusal::wrong_name(host);
            }
            return curl;
    }
}

bool is_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = url[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i]) {
            return false;
        }
    }
    return true;
}

// The extra authorities behind the system's own bundle, as one PEM text.
std::string authorities_blob(CURL* c, const std::string& ca_file) {
    const PemCertificates extra = platform::read_authority_file(ca_file);
    if (!extra.problem.empty()) {
        throw HttpsError("certificate file " + ca_file + " " + extra.problem);
    }
    // A CA blob takes the place of curl's CA file, so the system bundle has to be copied in or the
    // usual authorities would no longer be accepted. If the bundle cannot be read or is cut, the
    // blob holds the extra certificates only.
    std::string blob;
    char* system_bundle = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CAINFO, &system_bundle) == CURLE_OK && system_bundle) {
        const platform::SettingsFile bundle =
            platform::read_settings_file(system_bundle, authority_file_limit);
        if (bundle.status == platform::SettingsFile::Status::Read && !bundle.cut) {
            // The added line end keeps the bundle's last PEM line apart from the first one that
            // follows.
            blob = bundle.text + '\n';
        }
    }
    return blob + pem_text(extra.der);
}

}  // namespace

HttpsResponse curl_get(const HttpsRequest& request) {
    // One deadline covers the whole call, redirects included. The steady clock keeps it unaffected
    // by changes to the system time.
    const auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                              std::chrono::duration<double>(request.timeout_s));
    // Runs once per process, on the first call. The result is kept, so after a failure each later
    // call throws too.
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    check(global, "curl initialisation failed");

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        throw HttpsError("curl initialisation failed");
    }
    CURL* c = curl.get();
    // curl keeps only pointers to sink and errbuf, so both must stay in place through each
    // transfer in the loop below.
    BodySink sink;
    sink.limit = request.max_body;
    char errbuf[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps curl from using signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Only https, also for redirects, which are followed here one by one so
    // that a refusal names the address it refused.
    check(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https"), "https not supported");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate carry the host's name.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // This sets the lowest version accepted; newer TLS versions remain allowed.
    check(curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)),
          "TLS 1.2 not supported");
    // Stops early when the server announces too large a body; write_body catches the rest, such as
    // a body sent without a length.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "traylink");

    std::string authorities;
    if (!request.extra_ca_file.empty()) {
        authorities = authorities_blob(c, request.extra_ca_file);
        curl_blob blob{authorities.data(), authorities.size(), CURL_BLOB_COPY};
        check(curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob), "cannot use certificate file");
    }

    std::string url = request.url;
    for (long hop = 0;; ++hop) {
        // Each hop gets what remains: of 5 s with 3.2 s spent, 1800 ms. Rounding up turns 0.4 ms
        // into 1, because curl takes a timeout of 0 as no limit of that kind.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
        if (left.count() <= 0) {
            throw HttpsError("Operation timed out (" + url + ")");
        }
        // Stands inside the loop so that redirect targets are tested as well as the first address.
        if (!is_https(url)) {
            throw HttpsError("only https addresses are allowed (" + url + ")");
        }
        check(curl_easy_setopt(c, CURLOPT_URL, url.c_str()), "bad address");
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count()));
        // Drops the body of the preceding redirect, so the limit applies to each response and only
        // the last body is returned.
        sink.body.clear();
        errbuf[0] = '\0';

        const CURLcode rc = curl_easy_perform(c);
        // Must come before the general error branch: a stop by write_body arrives there as a mere
        // write error and would hide the reason.
        if (sink.too_long || rc == CURLE_FILESIZE_EXCEEDED) {
            throw HttpsError("response body larger than " + std::to_string(request.max_body) +
                             " bytes from " + url);
        }
        if (rc != CURLE_OK) {
            // errbuf holds curl's detailed text when there is one; the general text for the code
            // is the fallback.
            const std::string detail = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
            std::string why = detail;
            if (rc == CURLE_PEER_FAILED_VERIFICATION) {
                long verify = 0;
                curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verify);
                why = certificate_refusal(verify, host_of(url), detail);
            } else if (rc == CURLE_SSL_CONNECT_ERROR && (contains(detail, "unsupported protocol") ||
                                                         contains(detail, "protocol version"))) {
                why = tls_refusal::protocol_too_old;
            }
            throw HttpsError(why + " (" + url + ")");
        }
        HttpsResponse response;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
        char* location = nullptr;
        const bool moved = response.status == 301 || response.status == 302 ||
                           response.status == 303 || response.status == 307 ||
                           response.status == 308;
        // curl supplies the target as an absolute address even if the header was relative. A
        // redirect status without a target falls through and is returned as the answer.
        if (moved && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
            location != nullptr) {
            if (hop >= kMaxRedirects) {
                throw HttpsError("more than " + std::to_string(kMaxRedirects) + " redirects (" +
                                 url + ")");
            }
            // The target belongs to the handle, so it is copied before the handle is used again.
            url = location;
            continue;
        }
        // Other statuses, 404 for instance, are returned and not thrown; judging them is left to
        // the caller.
        response.body = std::move(sink.body);
        return response;
    }
}

}  // namespace vorlo::fetch
