/*
 * Supplies one HTTPS server per test process. A server named by the environment is preferred;
 * otherwise a Python child is forked, and the first line it prints becomes the port. Both ways
 * lead to the same folder layout, with `www` and `ca.pem` under one directory. Function-local
 * statics keep the result for later calls and end an owned child at process exit.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "tests/support/https_test_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorlo::testing {

namespace fs = std::filesystem;

namespace {

// The server process and its folder, both gone when the test process ends.
class ServerProcess {
  public:
    ServerProcess() {
        const fs::path script =
            fs::path(__FILE__).parent_path().parent_path() / "https_test_server.py";
        // The child's standard output goes into this pipe, and the parent reads the port from it.
        int out[2];
        if (::pipe(out) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid_ = ::fork();
        if (pid_ < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execlp("python3", "python3", script.c_str(), "serve", dir_.path().c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // Blocks until the child has printed its first line. The parent's own write end is closed
        // by now, so a child that exits early gives end of file instead of an endless wait.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(out[0]);
        // An exec that failed ends here too: the child exits with 127 and prints nothing.
        if (line.empty()) {
            throw std::runtime_error("the test HTTPS server did not start");
        }
        server_ = {"localhost:" + line, dir_.path() / "www", dir_.path() / "ca.pem"};
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const HttpsTestServer& server() const { return server_; }

  private:
    // Members are destroyed after the destructor body, so the folder is removed only once the
    // child has been waited for.
    TempDir dir_;
    pid_t pid_ = -1;
    HttpsTestServer server_;
};

// The server that ctest started for the run (fixture https_server), named by
// VORLO_TEST_HTTPS_DIR; nothing when the variable is unset.
std::unique_ptr<HttpsTestServer> run_server() {
    // An empty value counts as unset.
    const char* dir = std::getenv("VORLO_TEST_HTTPS_DIR");
    if (dir == nullptr || *dir == '\0') {
        return nullptr;
    }
    std::ifstream in(fs::path(dir) / "port");
    std::string port;
    if (!std::getline(in, port) || port.empty()) {
        throw std::runtime_error(std::string("the test HTTPS server in ") + dir +
                                 " is not running");
    }
    return std::make_unique<HttpsTestServer>(
        HttpsTestServer{"localhost:" + port, fs::path(dir) / "www", fs::path(dir) / "ca.pem"});
}

}  // namespace

const HttpsTestServer& https_test_server() {
    // If run_server() throws, the static stays uninitialized and the next call tries again.
    static const std::unique_ptr<HttpsTestServer> shared = run_server();
    if (shared) {
        return *shared;
    }
    // Reached only without a server from the environment, so no child is started beside a shared
    // one.
    static const ServerProcess process;
    return process.server();
}

int closed_tcp_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port makes bind choose a free one, which getsockname then reads back. The socket
    // never listens.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

}  // namespace vorlo::testing
