// The release check's reading of the document and its message, with the
// fetch replaced by a table of documents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/core/update_notice.hpp"
#include "common/console.hpp"
#include "tests/support/env_var.hpp"

namespace vorlo::testing {
namespace {

using agent::ReleaseDocument;
using Lines = std::vector<std::string>;

constexpr const char* kLatest = "This is the latest version build";

struct Outcome {
    std::string message;
    Lines lines;
    std::string url;
};

// Runs the check with a fetch that returns `body` parsed as a fetched body is
// (or nothing).
Outcome check(int model, const char* body) {
    Outcome out;
    ConsoleCapture capture([&](std::string_view l) { out.lines.emplace_back(l); });
    out.message = agent::release_check(model, "rel.example:8443", [&](const std::string& url) {
        out.url = url;
        return body ? agent::parse_release_document(body) : std::nullopt;
    });
    return out;
}

// `levels` arrays nested inside each other around `inner`.
std::string nested(std::size_t levels, const std::string& inner = "") {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(ReleaseCheckTest, DocumentsAndTheirOutcome) {
    struct Row {
        int model;
        const char* body;  // nullptr: the fetch failed (it printed its own line)
        std::string message;
        Lines lines;
    } rows[] = {
        {3, nullptr, kLatest, {}},
        // Empty or false: nothing printed.
        {3, "{}", kLatest, {}},
        {3, "[]", kLatest, {}},
        {3, "0", kLatest, {}},
        {3, "0.0", kLatest, {}},
        {3, "false", kLatest, {}},
        {3, "null", kLatest, {}},
        {3, "\"\"", kLatest, {}},
        // Not newer: the document is printed, in the order received.
        {3,
         R"({"zeta": [1, 2], "version_number": 10000})",
         kLatest,
         {R"({"zeta":[1,2],"version_number":10000})"}},
        {1, R"({"version_number": 9999.5})", kLatest, {R"({"version_number":9999.5})"}},
        // The name is not needed when the release is not newer.
        {1, R"({"version_number": -4})", kLatest, {R"({"version_number":-4})"}},
        // Newer: a number name in its decimal form, the link by model.
        {3,
         R"({"version_number": 10001, "version_name": 1.41})",
         "A newer version 1.41 available! Please download at "
         "https://rel.example:8443/howto_vask.php",
         {R"({"version_number":10001,"version_name":1.41})"}},
        {1,
         R"({"version_number": 10001, "version_name": 1.41})",
         "A newer version 1.41 available! Please download at "
         "https://rel.example:8443/howto_eng.php",
         {R"({"version_number":10001,"version_name":1.41})"}},
        {7,
         R"({"version_name": "1.50 beta", "version_number": 10000.5})",
         "A newer version 1.50 beta available! Please download at "
         "https://rel.example:8443/howto_eng.php",
         {R"({"version_name":"1.50 beta","version_number":10000.5})"}},
        {2,
         R"({"version_number": 18446744073709551615, "version_name": "x"})",
         "A newer version x available! Please download at https://rel.example:8443/howto_eng.php",
         {R"({"version_number":18446744073709551615,"version_name":"x"})"}},
        // Failures: one line, the default message, no document.
        {3,
         R"({"version_number": "10001", "version_name": "1.41"})",
         kLatest,
         {"An error occurred: 'version_number' is not a number"}},
        {3,
         R"({"version_number": true})",
         kLatest,
         {"An error occurred: 'version_number' is not a number"}},
        {3, R"({"version_number": 10001})", kLatest, {"An error occurred: 'version_name'"}},
        {3, R"({"version": 10001})", kLatest, {"An error occurred: 'version_number'"}},
        {3, "[10001]", kLatest, {"An error occurred: the release document is not a JSON object"}},
        {3, "10001", kLatest, {"An error occurred: the release document is not a JSON object"}},
    };
    for (const Row& r : rows) {
        const Outcome out = check(r.model, r.body);
        const std::string what = r.body ? r.body : "(no document)";
        EXPECT_EQ(out.message, r.message) << what;
        EXPECT_EQ(out.lines, r.lines) << what;
        EXPECT_EQ(out.url, "https://rel.example:8443/version.json") << what;
    }
}

TEST(ReleaseCheckTest, NestingIsBoundedBeforeTheDocumentIsBuilt) {
    const std::string too_deep = "Error fetching JSON: the document nests deeper than 64 levels";
    struct Row {
        std::string body;
        std::string message;
        Lines lines;
    } rows[] = {
        // 64 levels in all (the object and 63 arrays) read and print as usual
        {R"({"version_number": 10001, "version_name": )" + nested(63, "1") + "}",
         "A newer version " + nested(63, "1") +
             " available! Please download at https://rel.example:8443/howto_vask.php",
         {R"({"version_number":10001,"version_name":)" + nested(63, "1") + "}"}},
        {R"({"version_number": 1, "x": )" + nested(63) + "}",
         kLatest,
         {R"({"version_number":1,"x":)" + nested(63) + "}"}},
        {nested(64), kLatest, {"An error occurred: the release document is not a JSON object"}},
        // one level more is refused, as the name or as any other member
        {R"({"version_number": 10001, "version_name": )" + nested(64) + "}", kLatest, {too_deep}},
        {R"({"x": )" + nested(64) + R"(, "version_number": 1})", kLatest, {too_deep}},
        {R"({"x": [{"y": )" + nested(62) + "}]}", kLatest, {too_deep}},
        {nested(65), kLatest, {too_deep}},
        // 70,000 levels (about 140 KB): refused without building anything
        {R"({"version_number": 10001, "version_name": )" + nested(70000) + "}",
         kLatest,
         {too_deep}},
        {R"({"version_name": )" + std::string(70000, '['), kLatest, {too_deep}},
        // brackets inside strings are text, not nesting
        {R"({"version_number": 1, "s": ")" + std::string(100, '[') + R"(\"["})",
         kLatest,
         {R"({"version_number":1,"s":")" + std::string(100, '[') + R"(\"["})"}},
    };
    for (const Row& r : rows) {
        const Outcome out = check(3, r.body.c_str());
        EXPECT_EQ(out.message, r.message) << r.body.substr(0, 80);
        EXPECT_EQ(out.lines, r.lines) << r.body.substr(0, 80);
    }
}

TEST(ReleaseCheckTest, DocumentLineStaysOneLine) {
    const Outcome out = check(3, "{\"version_number\": 1, \"note\": \"a\\nb\\u0001\"}");
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0], R"({"version_number":1,"note":"a\nb\u0001"})");
}

TEST(ReleaseCheckTest, HostFromTheEnvironment) {
    ScopedEnv host("TRAYLINK_RELEASE_HOST", std::nullopt);
    EXPECT_EQ(agent::release_host(), "updates.vorlo.invalid");
    set_env("TRAYLINK_RELEASE_HOST", "");
    EXPECT_EQ(agent::release_host(), "updates.vorlo.invalid");
    set_env("TRAYLINK_RELEASE_HOST", "mirror.lan:8443");
    EXPECT_EQ(agent::release_host(), "mirror.lan:8443");
}

}  // namespace
}  // namespace vorlo::testing
