// The release check: fetch, read and compose the release message.
#include "agent/core/update_notice.hpp"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/console.hpp"
#include "common/json_depth.hpp"
#include "common/tls_refusals.hpp"
#include "platform/https_client.hpp"

namespace vorlo::agent {
namespace {

// Path put after the host in the download address. Model 3 has its own page; every other number,
// unknown models included, gets the second one.
const char* howto_path(int model) {
    return model == 3 ? "/howto_vask.php" : "/howto_eng.php";
}

// Empty or false: an empty object, array or string, 0, false, null.
bool empty_or_false(const ReleaseDocument& doc) {
    if (doc.is_null()) {
        return true;
    }
    if (doc.is_object() || doc.is_array() || doc.is_string()) {
        // For the JSON library a string is never empty(), not even one of length zero, so the text
        // itself has to be tested as well.
        return doc.empty() || (doc.is_string() && doc.get_ref<const std::string&>().empty());
    }
    if (doc.is_boolean()) {
        return !doc.get<bool>();
    }
    if (doc.is_number_float()) {
        return doc.get<double>() == 0.0;
    }
    // Unsigned is tested before integer, here and in is_newer, because is_number_integer() is also
    // true for unsigned values; the other order would read large ones as signed.
    if (doc.is_number_unsigned()) {
        return doc.get<std::uint64_t>() == 0;
    }
    if (doc.is_number_integer()) {
        return doc.get<std::int64_t>() == 0;
    }
    return false;  // binary values do not come out of the parser
}

// "version_number" > 10000, compared as numbers. Only JSON numbers compare;
// a string, a boolean or null holding digits is not a number.
bool is_newer(const ReleaseDocument& number) {
    // The comparison is strict: 10000 is not newer, 10001 is, and so is 10000.5 through the
    // floating-point branch. Any other type throws, which release_check turns into a console line
    // and the default message.
    if (number.is_number_unsigned()) {
        return number.get<std::uint64_t>() > static_cast<std::uint64_t>(version_number);
    }
    if (number.is_number_integer()) {
        return number.get<std::int64_t>() > version_number;
    }
    if (number.is_number_float()) {
        return number.get<double>() > version_number;
    }
    throw std::runtime_error("'version_number' is not a number");
}

// A string is returned bare, since dump() would put quotes around it. Any other type becomes its
// JSON text, so the number 1.5 gives 1.5 and null gives null.
std::string name_text(const ReleaseDocument& name) {
    if (name.is_string()) {
        return name.get<std::string>();
    }
    return name.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// Looks up a required member. A missing key throws with the quoted key as its text, so
// release_check prints "An error occurred: 'version_name'", for example. The result refers into
// `doc` and is valid only while that document lives.
const ReleaseDocument& member(const ReleaseDocument& doc, const char* key) {
    const auto it = doc.find(key);
    if (it == doc.end()) {
        throw std::runtime_error(std::string("'") + key + "'");
    }
    return *it;
}

}  // namespace

std::string release_host() {
    const char* host = std::getenv("TRAYLINK_RELEASE_HOST");
    if (host == nullptr || *host == '\0') {
        return default_release_host;
    }
    return host;
}

std::optional<ReleaseDocument> fetch_json(const std::string& url) {
    return fetch_json(url, release_timeout_s, release_max_body);
}

// Each failure raised in the try block, whether timeout, transport or status, ends in the one
// catch below, which prints a single line and returns nothing. Callers therefore see only an empty
// result, not an exception.
std::optional<ReleaseDocument> fetch_json(const std::string& url, double timeout_s,
                                          std::size_t max_body) {
    try {
        platform::HttpsRequest request;
        request.url = url;
        request.max_body = max_body;
        // The extra authorities are looked at before the request, within its
        // time: a file that cannot be used is named in one line, and the
        // request trusts the system's authorities only.
        const auto start = std::chrono::steady_clock::now();
        if (const char* ca = std::getenv("TRAYLINK_CA_FILE"); ca != nullptr && *ca != '\0') {
            const PemCertificates extra = platform::read_authority_file(ca);
            if (extra.problem.empty()) {
                request.extra_ca_file = ca;
            } else {
                console_line(tls_refusal::authority_file_refused(ca, extra.problem));
            }
        }
        // One time budget covers both the authority file and the request: with a limit of 10 s and
        // 0.5 s spent on the file, the request gets 9.5 s. If the file used it all up, the throw
        // below keeps a zero or negative timeout from reaching https_get.
        const double spent =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (spent >= timeout_s) {
            throw std::runtime_error("the operation timed out (" + url + ")");
        }
        request.timeout_s = timeout_s - spent;
        const platform::HttpsResponse response = platform::https_get(request);
        // Statuses below 400 go on to the parser, so a reply there that carries no JSON fails as a
        // parse error.
        if (response.status >= 400) {
            throw std::runtime_error("HTTP status " + std::to_string(response.status) + " for " +
                                     url);
        }
        // The parser reports its own failures and returns nothing, so a bad body prints one line
        // and does not reach the catch below.
        return parse_release_document(response.body);
    } catch (const std::exception& e) {
        console_line(std::string("Error fetching JSON: ") + e.what());
        return std::nullopt;
    }
}

std::optional<ReleaseDocument> parse_release_document(std::string_view body) {
    try {
        // Depth is measured on the raw text, because the parsed tree is what later code would
        // recurse through. Exactly 64 levels pass; 65 are refused.
        if (json_nesting_depth(body) > release_max_depth) {
            throw std::runtime_error("the document nests deeper than " +
                                     std::to_string(release_max_depth) + " levels");
        }
        return ReleaseDocument::parse(body.begin(), body.end());
    } catch (const std::exception& e) {
        console_line(std::string("Error fetching JSON: ") + e.what());
        return std::nullopt;
    }
}

// Starts from the default message and replaces it only at the very end. A failed fetch, an empty
// document, a wrong type or a missing member therefore all leave "This is the latest version
// build".
std::string release_check(int model, const std::string& host, const JsonFetcher& fetch) {
    std::string versionstring = latest_version_text;
    try {
        const std::optional<ReleaseDocument> doc = fetch("https://" + host + "/version.json");
        // Returns without a line of its own: a failed fetch is expected to have printed its
        // reason, and an empty document such as {} or null counts as no news.
        if (!doc || empty_or_false(*doc)) {
            return versionstring;
        }
        if (!doc->is_object()) {
            throw std::runtime_error("the release document is not a JSON object");
        }
        std::string message = versionstring;
        if (is_newer(member(*doc, "version_number"))) {
            // "version_name" is looked up only when the number is newer, so a document without it
            // is accepted as long as its number is 10000 or less.
            message = "A newer version " + name_text(member(*doc, "version_name")) +
                      " available! Please download at https://" + host + howto_path(model);
        }
        // One line, members in the order received; control characters are
        // escaped by the writer and broken UTF-8 is replaced.
        console_line(doc->dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
        // Assigned last, after the document has been printed: should the printing throw, the
        // default message is still the one returned.
        versionstring = std::move(message);
    } catch (const std::exception& e) {
        console_line(std::string("An error occurred: ") + e.what());
    }
    return versionstring;
}

std::string run_release_check(int model) {
    // The lambda selects the one-argument fetch_json, with the default time and size limits; the
    // overloaded name alone could not be turned into a JsonFetcher.
    return release_check(model, release_host(),
                         [](const std::string& url) { return fetch_json(url); });
}

}  // namespace vorlo::agent
