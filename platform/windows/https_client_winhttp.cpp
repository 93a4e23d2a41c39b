// HTTPS GET over WinHTTP, with the bounds of the Linux client: a deadline
// for the whole request (each step is given the time that is left), a body
// limit, redirects followed by us and only to https addresses, and the
// server's certificate chain checked by our own code (https_chain_check.hpp)
// on every hop, with the extra authorities of the request's PEM file.
//
// The session speaks TLS 1.2 or later only. WinHTTP's own certificate checks
// stay on except the four our check makes itself, in words: an unknown
// authority (it cannot know the PEM file's), the name, the validity times and
// the purpose. The request is sent before the check (a GET without secrets);
// its answer is not read unless the chain is good. Whatever WinHTTP still
// refuses itself is told in words from the flags of its secure-failure
// notice.
//
// WinHTTP's own timeouts bound each step, and a watchdog closes the request
// handle at the deadline, which ends a call in progress on Windows. Wine's
// WinHttpReceiveResponse waits for a slow server's answer whatever its
// receive timeout, and closing the handle does not end it (a server that
// answered after 3 s held a 0.5 s request for 3 s). So the request runs on a
// thread of its own, and the caller stops waiting for it at the deadline; a
// request left behind ends when WinHTTP gives up on it.
// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "common/tls_refusals.hpp"
#include "platform/https_client.hpp"
#include "platform/windows/https_chain_check.hpp"
#include "platform/windows/win_text.hpp"

namespace vorlo::platform {

namespace {

using windows_os::narrow;
using windows_os::widen;
using Steady = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;

class Internet {
  public:
    explicit Internet(HINTERNET h = nullptr) : h_(h) {}
    ~Internet() {
        if (h_ != nullptr) {
            WinHttpCloseHandle(h_);
        }
    }
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

  private:
    HINTERNET h_;
};

std::string winhttp_text(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
            return "the operation timed out";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "the server name could not be resolved";
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "cannot connect to the server";
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "the connection was reset";
        case ERROR_WINHTTP_SECURE_FAILURE:
            return "TLS or certificate failure";
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            return tls_refusal::handshake_failed;
        case ERROR_WINHTTP_SECURE_INVALID_CA:
            return tls_refusal::untrusted_authority;
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
            return "certificate has expired or is not yet valid";
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
            return tls_refusal::revoked;
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
            return "the certificate's revocation could not be checked";
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
            return tls_refusal::wrong_purpose;
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
            return "certificate is not valid";
        case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
            return "the server asks for a client certificate";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "invalid answer from the server";
        default:
            return windows_os::error_text(code);
    }
}

[[noreturn]] void fail(const std::string& what, const std::string& url) {
    throw HttpsError(what + " (" + url + ")");
}

[[noreturn]] void fail_last(const std::string& url) {
    fail(winhttp_text(GetLastError()), url);
}

// The flags of WinHTTP's secure-failure notice for one request.
struct SecureFailure {
    std::atomic<DWORD> flags{0};
};

void CALLBACK note_secure_failure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                                  DWORD length) {
    if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context != 0 && info != nullptr &&
        length >= sizeof(DWORD)) {
        reinterpret_cast<SecureFailure*>(context)->flags |= *static_cast<const DWORD*>(info);
    }
}

// A failed send or receive, in words: a secure failure by the flags WinHTTP
// gave with it. The certificate checks are ours (check_certificate), so one
// without a certificate flag is a failed handshake.
[[noreturn]] void fail_request(DWORD error, DWORD flags, const std::string& host,
                               const std::string& url) {
    if (error == ERROR_WINHTTP_SECURE_FAILURE) {
        if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) {
            fail(tls_refusal::revoked, url);
        }
        if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) {
            fail(tls_refusal::untrusted_authority, url);
        }
        if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) {
            fail(tls_refusal::wrong_name(host), url);
        }
        if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) {
            fail(winhttp_text(ERROR_WINHTTP_SECURE_CERT_DATE_INVALID), url);
        }
        if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE) {
            fail(tls_refusal::wrong_purpose, url);
        }
        if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED) {
            fail(winhttp_text(ERROR_WINHTTP_SECURE_CERT_REV_FAILED), url);
        }
        if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) {
            fail(winhttp_text(ERROR_WINHTTP_SECURE_INVALID_CERT), url);
        }
        fail(tls_refusal::handshake_failed, url);
    }
    fail(winhttp_text(error), url);
}

struct Address {
    std::wstring host;
    INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
    std::wstring path;  // path and query
};

Address crack(const std::string& url) {
    const std::wstring wide = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (wide.empty() ||
        !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
        fail("bad address", url);
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTPS) {
        fail("only https addresses are allowed", url);
    }
    Address a;
    a.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    a.port = parts.nPort;
    a.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    a.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (a.path.empty()) {
        a.path = L"/";
    }
    return a;
}

// The address a Location header points to, seen from `base`.
std::string resolve_location(const std::string& base, const std::string& location) {
    if (location.find("://") != std::string::npos) {
        return location;
    }
    const std::size_t scheme_end = base.find("://");
    const std::size_t host_end = base.find('/', scheme_end + 3);
    const std::string origin = base.substr(0, host_end);
    if (location.rfind("//", 0) == 0) {
        return base.substr(0, scheme_end + 1) + location;
    }
    if (location.rfind('/', 0) == 0) {
        return origin + location;
    }
    const std::string path = host_end == std::string::npos ? "/" : base.substr(host_end);
    const std::string dir = path.substr(0, path.find_last_of('/', path.find('?')) + 1);
    return origin + dir + location;
}

class Deadline {
  public:
    explicit Deadline(double seconds)
        : end_(Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                   std::chrono::duration<double>(std::min(seconds, 86400.0)))) {}
    explicit Deadline(Steady::time_point end) : end_(end) {}
    Steady::time_point end() const { return end_; }
    // Milliseconds left, at least 1 (0 would mean "no limit" to WinHTTP).
    int left_ms(const std::string& url) const {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Steady::now());
        if (left.count() <= 0) {
            fail("the operation timed out", url);
        }
        return static_cast<int>(std::min<long long>(left.count(), 86400000LL));
    }

  private:
    Steady::time_point end_;
};

// Closes the request handle it guards when the deadline passes.
class Watchdog {
  public:
    explicit Watchdog(Steady::time_point end) : thread_([this, end] { watch(end); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void guard(HINTERNET request) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fired_) {
            WinHttpCloseHandle(request);
            request = nullptr;
        }
        request_ = request;
    }
    // Closes the guarded handle unless the watchdog has closed it already.
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (request_ != nullptr) {
            WinHttpCloseHandle(request_);
            request_ = nullptr;
        }
    }
    bool fired() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fired_;
    }

  private:
    void watch(Steady::time_point end) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_until(lock, end, [this] { return stop_; })) {
            return;
        }
        fired_ = true;
        if (request_ != nullptr) {
            WinHttpCloseHandle(request_);
            request_ = nullptr;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool fired_ = false;
    HINTERNET request_ = nullptr;
    std::thread thread_;
};

// The request handle of one hop, guarded by the watchdog.
class GuardedRequest {
  public:
    GuardedRequest(Watchdog& watchdog, HINTERNET request) : watchdog_(watchdog), h_(request) {
        watchdog_.guard(request);
    }
    ~GuardedRequest() { watchdog_.close(); }
    GuardedRequest(const GuardedRequest&) = delete;
    GuardedRequest& operator=(const GuardedRequest&) = delete;
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

  private:
    Watchdog& watchdog_;
    HINTERNET h_;
};

std::string query_header(HINTERNET request, DWORD which) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0 || size > 65536) {
        return {};
    }
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return {};
    }
    value.resize(size / sizeof(wchar_t));
    return narrow(value);
}

void check_certificate(HINTERNET request, const std::string& host,
                       const std::vector<std::string>& extra, const std::string& url) {
    const CERT_CONTEXT* cert = nullptr;
    DWORD size = sizeof cert;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) ||
        cert == nullptr) {
        fail("no server certificate", url);
    }
    const std::string problem = windows_os::check_server_chain(cert, host, extra);
    CertFreeCertificateContext(cert);
    if (!problem.empty()) {
        fail(problem, url);
    }
}

HINTERNET open_session() {
    HINTERNET s = WinHttpOpen(L"traylink", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (s == nullptr) {
        // Before Windows 8.1 the automatic proxy setting is unknown; the
        // registry's proxy setting is the next best.
        s = WinHttpOpen(L"traylink", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, 0);
    }
    return s;
}

// TLS 1.2 or later, nothing older. A system that does not know TLS 1.3 yet
// refuses its flag: TLS 1.2 alone then.
bool limit_protocols(HINTERNET session) {
    DWORD modern = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &modern, sizeof modern)) {
        return true;
    }
    DWORD tls12 = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    return WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &tls12, sizeof tls12) !=
           FALSE;
}

}  // namespace

namespace {

HttpsResponse fetch(HINTERNET session, const HttpsRequest& request, const Deadline& deadline,
                    Watchdog& watchdog, const std::vector<std::string>& extra, std::string& url) {
    for (int hop = 0;; ++hop) {
        const Address address = crack(url);
        Internet connection(WinHttpConnect(session, address.host.c_str(), address.port, 0));
        if (!connection) {
            fail_last(url);
        }
        // Outlives the request handle, whose notices it receives.
        SecureFailure secure_failure;
        GuardedRequest req(
            watchdog, WinHttpOpenRequest(connection.get(), L"GET", address.path.c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         WINHTTP_FLAG_SECURE));
        if (!req) {
            fail_last(url);
        }
        DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
        // Judged by check_certificate below, in words.
        DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                         SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                         SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secure_failure);
        const int left = deadline.left_ms(url);
        if (!WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                              sizeof no_redirects) ||
            !WinHttpSetOption(req.get(), WINHTTP_OPTION_SECURITY_FLAGS, &security,
                              sizeof security) ||
            !WinHttpSetOption(req.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
            !WinHttpSetTimeouts(req.get(), left, left, left, left)) {
            fail_last(url);
        }
        WinHttpSetStatusCallback(req.get(), note_secure_failure,
                                 WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
        const std::string host = narrow(address.host);
        if (!WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
            const DWORD error = GetLastError();
            fail_request(error, secure_failure.flags, host, url);
        }
        check_certificate(req.get(), host, extra, url);
        {
            const int now_left = deadline.left_ms(url);
            WinHttpSetOption(req.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, const_cast<int*>(&now_left),
                             sizeof now_left);
        }
        if (!WinHttpReceiveResponse(req.get(), nullptr)) {
            const DWORD error = GetLastError();
            fail_request(error, secure_failure.flags, host, url);
        }

        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                 WINHTTP_NO_HEADER_INDEX)) {
            fail_last(url);
        }
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
            const std::string location = query_header(req.get(), WINHTTP_QUERY_LOCATION);
            if (!location.empty()) {
                if (hop >= kMaxRedirects) {
                    fail("more than " + std::to_string(kMaxRedirects) + " redirects", url);
                }
                url = resolve_location(url, location);
                continue;  // crack() refuses anything but https
            }
        }

        const std::string length = query_header(req.get(), WINHTTP_QUERY_CONTENT_LENGTH);
        const std::string too_long =
            "response body larger than " + std::to_string(request.max_body) + " bytes from " + url;
        if (!length.empty() && length.size() < 20 &&
            std::strtoull(length.c_str(), nullptr, 10) > request.max_body) {
            throw HttpsError(too_long);
        }
        HttpsResponse response;
        response.status = static_cast<long>(status);
        for (;;) {
            const int read_left = deadline.left_ms(url);
            WinHttpSetOption(req.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT,
                             const_cast<int*>(&read_left), sizeof read_left);
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(req.get(), &available)) {
                fail_last(url);
            }
            if (available == 0) {
                break;
            }
            if (available > request.max_body - response.body.size()) {
                throw HttpsError(too_long);
            }
            const std::size_t at = response.body.size();
            response.body.resize(at + available);
            DWORD got = 0;
            if (!WinHttpReadData(req.get(), response.body.data() + at, available, &got)) {
                fail_last(url);
            }
            response.body.resize(at + got);
        }
        return response;
    }
}

}  // namespace

namespace {

// The whole request on the calling thread.
HttpsResponse run(const HttpsRequest& request, const std::vector<std::string>& extra,
                  const Deadline& deadline) {
    Internet session(open_session());
    if (!session) {
        fail_last(request.url);
    }
    if (!limit_protocols(session.get())) {
        fail("TLS 1.2 is not available on this system", request.url);
    }
    std::string url = request.url;
    Watchdog watchdog(deadline.end());
    try {
        return fetch(session.get(), request, deadline, watchdog, extra, url);
    } catch (const HttpsError&) {
        if (watchdog.fired()) {
            fail("the operation timed out", url);
        }
        throw;
    }
}

}  // namespace

HttpsResponse https_get(const HttpsRequest& request) {
    const Deadline deadline(request.timeout_s);
    std::vector<std::string> extra;
    if (!request.extra_ca_file.empty()) {
        PemCertificates authorities = read_authority_file(request.extra_ca_file);
        if (!authorities.problem.empty()) {
            throw HttpsError("certificate file " + request.extra_ca_file + " " +
                             authorities.problem);
        }
        extra = std::move(authorities.der);
    }
    auto outcome = std::make_shared<std::promise<HttpsResponse>>();
    std::future<HttpsResponse> result = outcome->get_future();
    std::thread worker([outcome, request, extra, end = deadline.end()] {
        try {
            outcome->set_value(run(request, extra, Deadline(end)));
        } catch (...) {
            outcome->set_exception(std::current_exception());
        }
    });
    // A little past the deadline, so that the request's own timeout message
    // wins when it comes in time. A request that overruns it is left behind;
    // one that answered is waited for to the end of its thread, so that no
    // thread of ours is on its way out when the program ends right after.
    if (result.wait_until(deadline.end() + std::chrono::milliseconds(200)) !=
        std::future_status::ready) {
        worker.detach();
        fail("the operation timed out", request.url);
    }
    worker.join();
    return result.get();
}

}  // namespace vorlo::platform
