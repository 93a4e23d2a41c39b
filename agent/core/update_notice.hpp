#pragma once
// The release check: once per run, at start-up, the agent fetches the release
// document from the release server and turns it into the release message that
// the tray menu shows.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The document type by name only: a source that reads a document includes
// <nlohmann/json.hpp> itself.
#include <nlohmann/json_fwd.hpp>

namespace vorlo::agent {

inline constexpr int version_number = 10000;  // this agent's release number
inline constexpr const char* progversion = "1.40";
inline constexpr const char* subversion = "E";
inline constexpr const char* latest_version_text = "This is the latest version build";

// The release server used when TRAYLINK_RELEASE_HOST is unset or empty. The
// ".invalid" name never resolves, so a build without a configured server
// fails its check at once and keeps the default message.
inline constexpr const char* default_release_host = "updates.vorlo.invalid";
inline constexpr double release_timeout_s = 10.0;
inline constexpr std::size_t release_max_body = std::size_t{1} << 20;
// Deepest nesting of arrays and objects a release document may have. The real
// document is one flat object; the bound keeps a hostile one from making any
// reader or writer of it recurse without end.
inline constexpr std::size_t release_max_depth = 64;

// The release document keeps its members in the order received.
using ReleaseDocument = nlohmann::ordered_json;

// Fetches `url` and returns the parsed document, or nothing after printing
// "Error fetching JSON: <description>".
using JsonFetcher = std::function<std::optional<ReleaseDocument>(const std::string& url)>;

// `host` or `host:port` of the release server: TRAYLINK_RELEASE_HOST, else
// the built-in default.
std::string release_host();

// One GET of `url` (10 s limit, 1 MiB of body at most, certificates checked,
// TRAYLINK_CA_FILE trusted beside the system's authorities). A status of 400
// or above and a body that is not JSON are failures. A TRAYLINK_CA_FILE that
// cannot be used (platform::read_authority_file) is named in one line
// ("Certificate file PATH not used: WHY; ...") and the GET goes on with the
// system's authorities only.
std::optional<ReleaseDocument> fetch_json(const std::string& url);

// The document in a fetched body. A body that is not JSON or nests deeper
// than release_max_depth is refused before any document is built: the line
// "Error fetching JSON: <reason>" is printed and nothing is returned.
std::optional<ReleaseDocument> parse_release_document(std::string_view body);

// The same with other bounds (tests use a short timeout).
std::optional<ReleaseDocument> fetch_json(const std::string& url, double timeout_s,
                                          std::size_t max_body);

// The release check against `host` with `fetch`; returns the release message
// and prints its console lines. Never throws.
std::string release_check(int model, const std::string& host, const JsonFetcher& fetch);

// The check as start-up runs it: the configured host and the real fetch.
std::string run_release_check(int model);

}  // namespace vorlo::agent
