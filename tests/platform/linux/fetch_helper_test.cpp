// The agent's side of the fetch helper: finding it, reading its answer, and
// every way it can fail, with small shell scripts standing in for it.
#include "platform/linux/fetch_helper.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/fetch_answer.hpp"

namespace vorlo::platform::linux_os {
namespace {

namespace fs = std::filesystem;

// Each test gets a private folder, which holds its scripts and is removed with them afterwards.
class FetchHelper : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array and is copied to dir_ only after the call.
        char pattern[] = "/tmp/vorlo-fetch-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A helper that runs `body` as a shell script.
    std::string script(const std::string& body) {
        // The counter goes up before use, giving helper1, helper2 and so on, so a test that makes
        // several scripts never overwrites an earlier one.
        const fs::path path = dir_ / ("helper" + std::to_string(++scripts_));
        // The stream is a temporary, so the script is flushed and closed before it is made
        // executable and started.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    static HttpsRequest request(std::size_t max_body = 1024, double timeout_s = 10) {
        HttpsRequest r;
        r.url = "https://example.invalid/version.json";
        r.max_body = max_body;
        r.timeout_s = timeout_s;
        return r;
    }

    // Turns the expected exception into its text, so a test can search it. A fetch that succeeds
    // gives "(no failure)", which fails the caller's comparison, and other exception types pass
    // through to the test framework.
    static std::string failure(const std::string& helper, const HttpsRequest& r,
                               double grace_s = 5) {
        try {
            fetch_through_helper(helper, r, grace_s);
        } catch (const HttpsError& e) {
            return e.what();
        }
        return "(no failure)";
    }

    fs::path dir_;
    int scripts_ = 0;
};

TEST(FetchHelperPlaces, BesideTheProgramThenItsLibFolder) {
    // The second place is reached from the parent of the program's folder: /opt/vorlo/bin leads to
    // /opt/vorlo/lib/vorlo.
    EXPECT_EQ(fetch_helper_candidates("/opt/vorlo/bin"),
              (std::vector<std::string>{"/opt/vorlo/bin/traylink-fetch",
                                        "/opt/vorlo/lib/vorlo/traylink-fetch"}));
}

TEST(FetchAnswer, RoundTripsAndKeepsFailuresOnOneLine) {
    // The length 5 is given because the body holds a zero byte, at which a plain C string would
    // end. The body must survive byte for byte, newline included.
    const HttpsResponse r = decode_answer(encode_answer({404, std::string("a\nb\0c", 5)}));
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, std::string("a\nb\0c", 5));
    try {
        // An encoded failure comes back as an exception, not as a response. Its newline becomes a
        // space, so the message fits on one line.
        decode_answer(encode_failure("first\nsecond"));
        FAIL();
    } catch (const HttpsError& e) {
        EXPECT_STREQ(e.what(), "first second");
    }
}

TEST_F(FetchHelper, PassesTheRequestAndReadsTheAnswer) {
    // The script answers with its own command line as the body.
    auto r = request(1024, 2.5);
    r.extra_ca_file = "/etc/extra.pem";
    // The shell's printf repeats its format for each argument, so the body lists them in order,
    // each closed by a bar: URL, timeout, body limit, extra CA file.
    const HttpsResponse got =
        fetch_through_helper(script(R"(printf 'status 200\n'; printf '%s|' "$@")"), r);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "https://example.invalid/version.json|2.5|1024|/etc/extra.pem|");
}

TEST_F(FetchHelper, FailuresNameTheirCause) {
    struct Row {
        const char* body;  // the helper script; "" stands for a missing helper
        const char* says;
    } rows[] = {
        {"", "cannot be started"},
        {"printf 'error Could not resolve host: example.invalid\\n'",
         "Could not resolve host: example.invalid"},
        {"kill -9 $$", "was ended by signal 9 without an answer"},
        {"exit 3", "ended with status 3 without an answer"},
        {"printf 'hello'", "no readable answer"},
        {"printf 'status 200\\n'; head -c 5000 /dev/zero", "response body larger than 1024 bytes"},
        {"printf 'status 200\\n'; head -c 1025 /dev/zero", "response body larger than 1024 bytes"},
    };
    // The last two rows bracket the limit of 1024 bytes: 5000 is far over it and 1025 is over by
    // one. In the signal row the shell kills itself, which must read differently from an exit with
    // status 3.
    for (const Row& row : rows) {
        const std::string helper =
            *row.body == '\0' ? (dir_ / "no-such-helper").string() : script(row.body);
        // The second call to failure runs only when the check fails, to show the message that was
        // received.
        EXPECT_NE(failure(helper, request()).find(row.says), std::string::npos)
            << row.body << ": " << failure(helper, request());
    }
}

TEST_F(FetchHelper, HelperThatHangsIsKilledAfterTheTimeout) {
    // With exec the sleep takes the place of the shell, so the process that gets killed is the one
    // that hangs and no child is left behind. Both the timeout and the grace time are 0.2 s, far
    // below the 30 s of sleep.
    const std::string says = failure(script("exec sleep 30"), request(1024, 0.2), 0.2);
    EXPECT_EQ(says,
              "the fetch helper gave no answer within 0.2 s "
              "(https://example.invalid/version.json)");
}

}  // namespace
}  // namespace vorlo::platform::linux_os
