// The release check refuses the same servers with the same words on every
// system. The test server makes the certificates for the run and serves each
// fault on a port of its own; the test authority is trusted through
// TRAYLINK_CA_FILE, as a user would add a private one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/core/update_notice.hpp"
#include "common/console.hpp"
#include "common/tls_refusals.hpp"
#include "tests/support/env_var.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorlo::testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr const char* kDocument = R"({"version_number": 10000})";

// `host` carries its port, as in "localhost:8443", so the result can be compared whole with the
// address that a console line ends with.
std::string url_of(const std::string& host) {
    return "https://" + host + "/version.json";
}

// What one fetch left behind: whether a document came back, and the console lines printed
// meanwhile, in order.
struct Fetched {
    bool document = false;
    Lines lines;
};

Fetched fetch(const std::string& url) {
    Fetched out;
    // Each line is copied into a string of its own, because a string_view does not own the text it
    // points to.
    ConsoleCapture capture([&](std::string_view l) { out.lines.emplace_back(l); });
    out.document = agent::fetch_json(url, 10, agent::release_max_body).has_value();
    return out;
}

// "Error fetching JSON: ...WORDS... (URL)"
bool refused(const std::string& line, const std::string& words, const std::string& url) {
    const std::string prefix = "Error fetching JSON: ";
    const std::string suffix = " (" + url + ")";
    // The prefix and the address must stand at the two ends of the line, while the words may be
    // anywhere in it. The size test has to come before the compare: for a line shorter than the
    // suffix the unsigned subtraction would wrap and compare() would throw std::out_of_range
    // instead of giving false.
    return line.rfind(prefix, 0) == 0 && line.find(words) != std::string::npos &&
           line.size() >= suffix.size() &&
           line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class Refusals : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server is held by reference and its folder is on disk, so a file such as "location"
        // from an earlier test would still be there. Removing a file that does not exist is no
        // error for fs::remove.
        for (const char* name : {"delay", "location"}) {
            fs::remove(server_.root / name);
        }
        write_file(server_.root / "version.json", kDocument);
    }

    // Must stay declared before ca_, whose initializer reads server_.ca_file; members are
    // initialized in the order of their declaration.
    const HttpsTestServer& server_ = https_test_server();
    ScopedEnv ca_{"TRAYLINK_CA_FILE", server_.ca_file.string()};
};

TEST_F(Refusals, GoodServerIsRead) {
    const Fetched out = fetch(url_of(https_case_host("good")));
    EXPECT_TRUE(out.document);
    // A successful fetch prints nothing, so in the other tests each captured line belongs to a
    // refusal.
    EXPECT_EQ(out.lines, Lines{});
}

TEST_F(Refusals, EveryFaultIsRefusedInWordsNamingTheAddress) {
    const struct {
        const char* server;
        std::string words;
    } rows[] = {
        {"codesigning", tls_refusal::wrong_purpose},
        {"clientauth", tls_refusal::wrong_purpose},
        {"tls11", tls_refusal::protocol_too_old},
        {"expired", tls_refusal::expired},
        {"notyetvalid", tls_refusal::not_yet_valid},
        {"wrongname", tls_refusal::wrong_name("localhost")},
        {"selfsigned", tls_refusal::untrusted_authority},
        {"notca", tls_refusal::issuer_not_authority},
    };
    for (const auto& row : rows) {
        const std::string url = url_of(https_case_host(row.server));
        const Fetched out = fetch(url);
        EXPECT_FALSE(out.document) << row.server;
        // ASSERT rather than EXPECT, because lines[0] is read next; a wrong count ends the whole
        // test, and the remaining rows do not run.
        ASSERT_EQ(out.lines.size(), 1u)
            << row.server << ": " << ::testing::PrintToString(out.lines);
        EXPECT_TRUE(refused(out.lines[0], row.words, url)) << row.server << ": " << out.lines[0];
    }
}

TEST_F(Refusals, UnusableAuthorityFileIsNamedAndOnlyTheSystemsAuthoritiesServe) {
    const TempDir dir;
    write_file(dir.path() / "garbage.pem", "no certificate here\n");
    write_file(dir.path() / "broken.pem",
               "-----BEGIN CERTIFICATE-----\nnot base64!\n-----END CERTIFICATE-----\n");
    // 5u << 20 is 5242880 bytes, above the 4194304 that the expected message names.
    write_file(dir.path() / "huge.pem", std::string(5u << 20, 'A'));
    // The system's zero device: /dev/zero, Z:\dev\zero under wine (the drive
    // of the test server's folder, which is the Linux root).
    const std::string zero = (server_.root.root_path() / "dev" / "zero").make_preferred().string();
    const struct {
        std::string file;
        std::string why;
    } rows[] = {
        {zero, "is not a regular file"},
        {dir.file("garbage.pem"), "holds no certificate"},
        {dir.file("broken.pem"), "certificate 1 is not a readable certificate"},
        {dir.file("huge.pem"), "is longer than 4194304 bytes"},
        {dir.path().string(), "is a directory"},
        {dir.file("missing.pem"), "does not exist"},
    };
    // The test authority is no system authority: the good server is refused.
    const std::string url = url_of(https_case_host("good"));
    for (const auto& row : rows) {
        // Replaces the value that the fixture's ca_ set, so the test authority is no longer named
        // for this fetch.
        set_env("TRAYLINK_CA_FILE", row.file);
        const Fetched out = fetch(url);
        EXPECT_FALSE(out.document) << row.file;
        // A refused authority file does not end the fetch: its own line comes first, then the
        // server's refusal for want of a trusted authority.
        ASSERT_EQ(out.lines.size(), 2u) << row.file << ": " << ::testing::PrintToString(out.lines);
        EXPECT_EQ(out.lines[0], tls_refusal::authority_file_refused(row.file, row.why));
        EXPECT_TRUE(refused(out.lines[1], tls_refusal::untrusted_authority, url)) << out.lines[1];
    }
}

TEST_F(Refusals, RefusedRedirectNamesItsTarget) {
    const std::string expired = url_of(https_case_host("expired"));
    // The file's content is the address the server redirects to. The request goes to server_.host,
    // yet the refusal has to end with the target's address.
    write_file(server_.root / "location", expired);
    Fetched out = fetch(url_of(server_.host));
    ASSERT_EQ(out.lines.size(), 1u) << ::testing::PrintToString(out.lines);
    EXPECT_TRUE(refused(out.lines[0], tls_refusal::expired, expired)) << out.lines[0];

    const std::string plain =
        "http://localhost:" + server_.host.substr(server_.host.find(':') + 1) + "/moved.json";
    write_file(server_.root / "location", plain);
    out = fetch(url_of(server_.host));
    ASSERT_EQ(out.lines.size(), 1u) << ::testing::PrintToString(out.lines);
    EXPECT_TRUE(refused(out.lines[0], "only https addresses are allowed", plain)) << out.lines[0];
}

}  // namespace
}  // namespace vorlo::testing
