// The release check against a local HTTPS server with a certificate from a
// test authority made for the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/core/update_notice.hpp"
#include "common/console.hpp"
#include "tests/support/env_var.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorlo::testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The message for a current build and also for every failed check here. A failure can therefore be
// told from a good answer only by the console lines.
constexpr const char* kLatest = "This is the latest version build";

class ReleaseServer : public ::testing::Test {
  protected:
    // Each test starts without a document, a delay or a redirect. A test that serves nothing gets
    // a 404 for version.json.
    void SetUp() override {
        for (const char* name : {"version.json", "delay", "location"}) {
            fs::remove(www_ / name);
        }
    }

    void serve(const std::string& body) { write_file(www_ / "version.json", body); }

    struct Outcome {
        std::string message;
        Lines lines;
    };
    // Runs the real release_check with a fetcher that passes on this call's timeout and size
    // limit, so a test can shrink either one without touching the defaults. Console lines are
    // collected for the whole check, both from the fetch and from the evaluation after it.
    static Outcome check(int model, const std::string& host, double timeout_s = 10,
                         std::size_t max_body = agent::release_max_body) {
        Outcome out;
        ConsoleCapture capture([&](std::string_view l) { out.lines.emplace_back(l); });
        out.message = agent::release_check(model, host, [&](const std::string& url) {
            return agent::fetch_json(url, timeout_s, max_body);
        });
        return out;
    }

    // Demands the fallback message and exactly one console line, so a failure reported twice does
    // not pass. An empty detail matches any wording after the prefix.
    static bool one_fetch_error(const Outcome& out, const std::string& detail) {
        return out.message == kLatest && out.lines.size() == 1 &&
               out.lines[0].rfind("Error fetching JSON: ", 0) == 0 &&
               out.lines[0].find(detail) != std::string::npos;
    }

    const HttpsTestServer& server_ = https_test_server();
    const std::string host_ = server_.host;
    const fs::path www_ = server_.root;
    // This member, host_ and www_ are initialised from server_, so server_ has to stay declared
    // first.
    ScopedEnv ca_{"TRAYLINK_CA_FILE", server_.ca_file.string()};
};

TEST_F(ReleaseServer, AnswersOfTheServer) {
    // 10000 counts as current and 10001 as newer. A missing version_name is an error only for the
    // newer number, since the name is needed just for that message. Model 3 is sent to a different
    // page than model 1. A document that has content is printed in compact form, without the space
    // after the colon.
    struct Row {
        int model;
        const char* body;
        std::string message;
        Lines lines;
    } rows[] = {
        {3, "{}", kLatest, {}},
        {3, R"({"version_number": 10000})", kLatest, {R"({"version_number":10000})"}},
        {3,
         R"({"version_number": 10001, "version_name": 1.41})",
         "A newer version 1.41 available! Please download at https://" + host_ + "/howto_vask.php",
         {R"({"version_number":10001,"version_name":1.41})"}},
        {1,
         R"({"version_number": 10001, "version_name": 1.41})",
         "A newer version 1.41 available! Please download at https://" + host_ + "/howto_eng.php",
         {R"({"version_number":10001,"version_name":1.41})"}},
        {3,
         R"({"version_number": "10001"})",
         kLatest,
         {"An error occurred: 'version_number' is not a number"}},
        {3, R"({"version_number": 10001})", kLatest, {"An error occurred: 'version_name'"}},
    };
    for (const Row& r : rows) {
        serve(r.body);
        const Outcome out = check(r.model, host_);
        EXPECT_EQ(out.message, r.message) << r.body;
        EXPECT_EQ(out.lines, r.lines) << r.body;
    }
}

TEST_F(ReleaseServer, NotFoundIsAFailure) {
    // Nothing was served, so the file is missing from the server's folder.
    const Outcome out = check(3, host_);
    EXPECT_TRUE(one_fetch_error(out, "404")) << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, BodyThatIsNotJsonIsAFailure) {
    serve("<html>maintenance</html>");
    const Outcome out = check(3, host_);
    EXPECT_TRUE(one_fetch_error(out, "parse")) << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, DeeplyNestedBodyIsAFailure) {
    // About 140 KB: 70,000 arrays inside the name.
    serve(R"({"version_number": 10001, "version_name": )" + std::string(70000, '[') +
          std::string(70000, ']') + "}");
    const Outcome out = check(3, host_);
    // Compares the full line: the depth must be what refuses the document, not its size or its
    // syntax.
    EXPECT_EQ(out.lines, Lines{"Error fetching JSON: the document nests deeper than 64 levels"});
    EXPECT_EQ(out.message, kLatest);
}

TEST_F(ReleaseServer, UnreachableServerIsAFailure) {
    // Nothing should be listening on this port, and the error has to name the address that was
    // tried.
    const Outcome out = check(3, "127.0.0.1:" + std::to_string(closed_tcp_port()));
    EXPECT_TRUE(one_fetch_error(out, "127.0.0.1")) << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, SlowServerRunsIntoTheTimeout) {
    serve(R"({"version_number": 10001, "version_name": "late"})");
    write_file(www_ / "delay", "3");
    const Outcome out = check(3, host_, 0.5);
    EXPECT_TRUE(one_fetch_error(out, "timed out")) << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, UntrustedCertificateIsAFailure) {
    // Undoes the fixture's setting, leaving the server's certificate without a known authority.
    // The body offers version 10001, so accepting it would change the message and fail the test.
    unset_env("TRAYLINK_CA_FILE");
    serve(R"({"version_number": 10001, "version_name": "evil"})");
    const Outcome out = check(3, host_);
    EXPECT_TRUE(one_fetch_error(out, "certificate")) << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, UnreadableAuthorityFileIsAFailure) {
    serve(R"({"version_number": 10000})");
    // The file is named in a line of its own, and the check goes on with the
    // system's authorities, which do not know the test authority.
    set_env("TRAYLINK_CA_FILE", (server_.ca_file.parent_path() / "missing.pem").string());
    Outcome out = check(3, host_);
    ASSERT_EQ(out.lines.size(), 2u) << ::testing::PrintToString(out.lines);
    EXPECT_NE(out.lines[0].find("missing.pem"), std::string::npos) << out.lines[0];
    // Drops the line about the authority file so that the helper, which accepts a single line, can
    // judge the rest.
    out.lines.erase(out.lines.begin());
    EXPECT_TRUE(one_fetch_error(out, "untrusted authority")) << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, CertificateMustNameTheHost) {
    // The certificate names localhost only; the same server reached by its
    // address is refused.
    serve(R"({"version_number": 10000})");
    // Keeps the colon, for example ":8443", so it can be appended straight to the address.
    const std::string port = host_.substr(host_.find(':'));
    const Outcome out = check(3, "127.0.0.1" + port);
    EXPECT_TRUE(one_fetch_error(out, "subject name")) << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, BodyOverTheLimitIsAFailure) {
    // The padding alone is 2000 bytes, past the 1024 passed to this check; a small limit spares
    // the test a large body.
    serve(R"({"version_number": 10000, "pad": ")" + std::string(2000, 'x') + "\"}");
    const Outcome out = check(3, host_, 10, 1024);
    EXPECT_TRUE(one_fetch_error(out, "larger than 1024 bytes"))
        << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, RedirectsAreFollowedOverHttpsOnly) {
    write_file(www_ / "moved.json", R"({"version_number": 10000})");
    write_file(www_ / "location", "/moved.json");
    EXPECT_EQ(check(3, host_).lines, Lines{R"({"version_number":10000})"});

    const std::string port = host_.substr(host_.find(':') + 1);
    write_file(www_ / "location", "http://localhost:" + port + "/moved.json");
    const Outcome out = check(3, host_);
    EXPECT_TRUE(one_fetch_error(out, "")) << ::testing::PrintToString(out.lines);
}

}  // namespace
}  // namespace vorlo::testing
