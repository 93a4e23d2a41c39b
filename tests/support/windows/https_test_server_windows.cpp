/*
 * Reads the address of a running HTTPS server from the folder named in the environment, and finds
 * a TCP port without a listener through Winsock. No server is started here, so a missing variable
 * or port file is an error.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <fstream>
#include <stdexcept>

#include "tests/support/env_var.hpp"
#include "tests/support/https_test_server.hpp"

namespace vorlo::testing {

namespace fs = std::filesystem;

namespace {

// A test under wine cannot start the Linux server itself: ctest starts it
// before the tests (https_test_server.py start DIR) and gives them DIR.
HttpsTestServer find_server() {
    const auto dir = get_env("VORLO_TEST_HTTPS_DIR");
    if (!dir || dir->empty()) {
        throw std::runtime_error("VORLO_TEST_HTTPS_DIR is not set: no test HTTPS server");
    }
    std::ifstream in(fs::path(*dir) / "port");
    std::string port;
    if (!std::getline(in, port) || port.empty()) {
        throw std::runtime_error("the test HTTPS server in " + *dir + " is not running");
    }
    return {"localhost:" + port, fs::path(*dir) / "www", fs::path(*dir) / "ca.pem"};
}

}  // namespace

const HttpsTestServer& https_test_server() {
    // The lookup runs once and later calls share the result. If it throws, the next call tries
    // again.
    static const HttpsTestServer server = find_server();
    return server;
}

int closed_tcp_port() {
    WSADATA data;
    // Winsock must be started before the first socket call. WSACleanup below balances this one
    // start.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        throw std::runtime_error("WSAStartup failed");
    }
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The zeroed port lets bind pick a free one; getsockname then tells which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    closesocket(s);
    WSACleanup();
    return ntohs(addr.sin_port);
}

}  // namespace vorlo::testing
