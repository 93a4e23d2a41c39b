#pragma once
// A local HTTPS server for the release-check tests (tests/support/https_test_server.py):
// it serves the files of `root`, its certificate names "localhost" only and is
// signed by the test authority in `ca_file`. The file "delay" in `root` makes
// every answer wait that many seconds; the file "location" turns every answer
// to /version.json into a redirect to the address it holds.
#include <filesystem>
#include <string>

namespace vorlo::testing {

struct HttpsTestServer {
    std::string host;  // "localhost:PORT"
    std::filesystem::path root;
    std::filesystem::path ca_file;
};

// The server of this test process. Linux: started on first use (python3 and
// openssl), ended when the process ends. Windows: ctest starts one beside the
// run (fixture https_server) and names its folder in VORLO_TEST_HTTPS_DIR; the
// tests that use it run one at a time. Throws std::runtime_error when there is
// no server.
const HttpsTestServer& https_test_server();

// "localhost:PORT" of the test server's side server NAME (one per faulty
// certificate or protocol: "good", "codesigning", "clientauth", "tls11",
// "expired", "notyetvalid", "wrongname", "selfsigned", "notca"; see
// https_test_server.py). They serve the same files as the main server.
// Throws std::runtime_error for an unknown name.
std::string https_case_host(const std::string& name);

// A local TCP port on which nothing listens.
int closed_tcp_port();

}  // namespace vorlo::testing
