// HTTPS GET over libcurl.
#include "tools/traylink-fetch/curl_get.hpp"

#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace vorlo::fetch {
namespace {

using platform::HttpsError;
using platform::HttpsRequest;
using platform::HttpsResponse;

struct BodySink {
    std::string body;
    std::size_t limit = 0;
    bool too_long = false;
};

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

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void check(CURLcode rc, const char* what) {
    if (rc != CURLE_OK) {
        throw HttpsError(std::string(what) + ": " + curl_easy_strerror(rc));
    }
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

HttpsResponse curl_get(const HttpsRequest& request) {
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    check(global, "curl initialisation failed");

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        throw HttpsError("curl initialisation failed");
    }
    CURL* c = curl.get();
    BodySink sink;
    sink.limit = request.max_body;
    char errbuf[CURL_ERROR_SIZE] = {};
    const auto timeout_ms = static_cast<long>(request.timeout_s * 1000.0);

    check(curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()), "bad address");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Only https, also for redirects: a redirect must not drop the encryption.
    check(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https"), "https not supported");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "traylink");

    std::string authorities;
    if (!request.extra_ca_file.empty()) {
        // Extra authorities come beside the system's: the blob holds the
        // system bundle followed by the extra file.
        const std::string extra = read_file(request.extra_ca_file);
        if (extra.empty()) {
            throw HttpsError("cannot read certificate file " + request.extra_ca_file);
        }
        char* system_bundle = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_CAINFO, &system_bundle) == CURLE_OK && system_bundle) {
            authorities = read_file(system_bundle);
            authorities += '\n';
        }
        authorities += extra;
        curl_blob blob{authorities.data(), authorities.size(), CURL_BLOB_NOCOPY};
        check(curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob), "cannot use certificate file");
    }

    const CURLcode rc = curl_easy_perform(c);
    if (sink.too_long || rc == CURLE_FILESIZE_EXCEEDED) {
        throw HttpsError("response body larger than " + std::to_string(request.max_body) +
                         " bytes from " + request.url);
    }
    if (rc != CURLE_OK) {
        std::string detail = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
        throw HttpsError(detail + " (" + request.url + ")");
    }
    HttpsResponse response;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(sink.body);
    return response;
}

}  // namespace vorlo::fetch
