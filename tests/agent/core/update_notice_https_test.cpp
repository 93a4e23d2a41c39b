// The release check against a local HTTPS server with a certificate from a
// test authority made for the run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/core/update_notice.hpp"
#include "common/console.hpp"

namespace vorlo::testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Returned both when the release is not newer and when the check fails, so the tests need the
// printed lines to tell the two apart.
constexpr const char* kLatest = "This is the latest version build";

// Serves the files of its root folder; the file "delay" makes every answer
// wait that many seconds, the file "location" turns every answer into a
// redirect to the address it holds.
constexpr const char* kServer = R"PY(
import http.server, os, ssl, sys, time
root, cert, key = sys.argv[1:4]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kw):
        super().__init__(*args, directory=root, **kw)
    def log_message(self, *args):
        pass
    def do_GET(self):
        delay = os.path.join(root, 'delay')
        if os.path.exists(delay):
            time.sleep(float(open(delay).read()))
        location = os.path.join(root, 'location')
        if os.path.exists(location) and self.path == '/version.json':
            self.send_response(302)
            self.send_header('Location', open(location).read())
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        super().do_GET()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// Waits for the shell to finish, so a later openssl step finds the files of the earlier one. The
// output is dropped; a failure shows the command instead.
void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// Replaces the whole file and closes it on return, so the server's next request reads the new
// text. Binary mode keeps the bytes as given.
void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A port on which nothing listens.
int closed_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from the zero initialisation, so bind lets the kernel pick a free one and
    // getsockname reads the pick back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

// One server process serves the whole suite; its folder, process id and host are static for that
// reason. Tests steer it only through files under www, which the handler looks up per request, so
// no restart is needed between them.
class ReleaseServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vorlo-release-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const std::string d = dir_.string();
        // A test authority and a server certificate for localhost it signs.
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -subj /CN=VorloTestCA -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
            d + "/ca.key -out " + d + "/ca.pem");
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "
            "/CN=localhost"
            " -keyout " +
            d + "/server.key -out " + d + "/server.csr");
        // The signing step below takes its extensions from this file; this is how the name
        // localhost gets into the certificate as a subject alternative name.
        write(dir_ / "ext.cnf", "subjectAltName=DNS:localhost\n");
        run("openssl x509 -req -days 2 -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
            "/ca.key -CAcreateserial -extfile " + d + "/ext.cnf -out " + d + "/server.pem");
        // Only www is handed to the server as its root; the keys and the script stay beside it,
        // outside what it serves.
        fs::create_directory(dir_ / "www");
        write(dir_ / "server.py", kServer);

        // The pipe carries the child's standard output, on which the server prints its port as the
        // first line.
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        // The child becomes the Python server. If exec fails, _exit ends it at once without
        // running the exit handlers copied from the test process; the pipe then closes and the
        // parent reads an empty line.
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execlp("python3", "python3", (d + "/server.py").c_str(), (d + "/www").c_str(),
                     (d + "/server.pem").c_str(), (d + "/server.key").c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        // Reads up to the first newline. The parent has closed its own copy of the write end, so a
        // child that dies early gives end of file here and not an endless wait.
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(out[0]);
        ASSERT_FALSE(line.empty()) << "the test server did not start";
        // The server binds port 0 and prints the real port once it is listening, so tests can
        // connect at once. A printed 43817 gives "localhost:43817".
        host_ = "localhost:" + line;
    }

    static void TearDownTestSuite() {
        // pid_ is -1 until a fork succeeds, and kill with -1 would signal every process the user
        // may signal. The wait reaps the child before its folder is removed.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    // Gives each test the same start: the test authority is set again, since some tests change or
    // unset it, and files left by the previous test go. Removing a file that does not exist is no
    // error.
    void SetUp() override {
        setenv("TRAYLINK_CA_FILE", (dir_ / "ca.pem").c_str(), 1);
        for (const char* name : {"version.json", "delay", "location"}) {
            fs::remove(dir_ / "www" / name);
        }
    }
    void TearDown() override { unsetenv("TRAYLINK_CA_FILE"); }

    // Sets the body of the next answers. A test that skips this call has no version.json and gets
    // a 404.
    void serve(const std::string& body) { write(dir_ / "www" / "version.json", body); }

    struct Outcome {
        std::string message;
        Lines lines;
    };
    // Runs the real fetch under the test's own limits: release_check passes only a URL, so the
    // lambda adds the timeout and the body limit. The capture collects the lines printed
    // meanwhile.
    static Outcome check(int model, const std::string& host, double timeout_s = 10,
                         std::size_t max_body = agent::release_max_body) {
        Outcome out;
        ConsoleCapture capture([&](std::string_view l) { out.lines.emplace_back(l); });
        out.message = agent::release_check(model, host, [&](const std::string& url) {
            return agent::fetch_json(url, timeout_s, max_body);
        });
        return out;
    }

    // Holds for a failed fetch that left the default message and exactly one line, with the fixed
    // prefix at its start (rfind from position 0 looks nowhere else) and `detail` anywhere in it.
    // An empty `detail` matches any text.
    static bool one_fetch_error(const Outcome& out, const std::string& detail) {
        return out.message == kLatest && out.lines.size() == 1 &&
               out.lines[0].rfind("Error fetching JSON: ", 0) == 0 &&
               out.lines[0].find(detail) != std::string::npos;
    }

    static inline fs::path dir_;
    static inline pid_t pid_ = -1;
    static inline std::string host_;
};

TEST_F(ReleaseServer, AnswersOfTheServer) {
    // The table is built inside the test because the expected links contain host_, known only once
    // the server runs. Version 10000 is not newer and 10001 is; model 3 gets the howto_vask.php
    // link and model 1 howto_eng.php. Documents are printed without the spaces they were served
    // with, and rows that fail on a member print the error in place of the document.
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
    // Nothing is served, so the handler answers 404 with an HTML page. The line must give the
    // status, not a complaint about the page's text.
    const Outcome out = check(3, host_);
    EXPECT_TRUE(one_fetch_error(out, "404")) << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, BodyThatIsNotJsonIsAFailure) {
    // The request itself succeeds here; the body fails to parse, yet it is reported under the same
    // fetch prefix.
    serve("<html>maintenance</html>");
    const Outcome out = check(3, host_);
    EXPECT_TRUE(one_fetch_error(out, "parse")) << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, DeeplyNestedBodyIsAFailure) {
    // About 140 KB: 70,000 arrays inside the name.
    serve(R"({"version_number": 10001, "version_name": )" + std::string(70000, '[') +
          std::string(70000, ']') + "}");
    // Version 10001 would count as newer, so the default message shows that nothing of the refused
    // document was used.
    const Outcome out = check(3, host_);
    EXPECT_EQ(out.lines, Lines{"Error fetching JSON: the document nests deeper than 64 levels"});
    EXPECT_EQ(out.message, kLatest);
}

TEST_F(ReleaseServer, UnreachableServerIsAFailure) {
    // The port was bound and closed a moment ago, so the connection is refused and the error
    // carries the address.
    const Outcome out = check(3, "127.0.0.1:" + std::to_string(closed_port()));
    EXPECT_TRUE(one_fetch_error(out, "127.0.0.1")) << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, SlowServerRunsIntoTheTimeout) {
    // A newer release on purpose: a check that waited out the 3 second delay would return the
    // "newer version" message and fail the test. The timeout is 0.5 seconds.
    serve(R"({"version_number": 10001, "version_name": "late"})");
    write(dir_ / "www" / "delay", "3");
    const Outcome out = check(3, host_, 0.5);
    EXPECT_TRUE(one_fetch_error(out, "timed out")) << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, UntrustedCertificateIsAFailure) {
    // Without the variable the fetch does not know the test authority, so the handshake fails and
    // the served document has no effect on the message.
    unsetenv("TRAYLINK_CA_FILE");
    serve(R"({"version_number": 10001, "version_name": "evil"})");
    const Outcome out = check(3, host_);
    EXPECT_TRUE(one_fetch_error(out, "certificate")) << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, UnreadableAuthorityFileIsAFailure) {
    serve(R"({"version_number": 10000})");
    // The file does not exist. The check must fail and name it, even though the server itself is
    // in order.
    setenv("TRAYLINK_CA_FILE", (dir_ / "missing.pem").c_str(), 1);
    const Outcome out = check(3, host_);
    EXPECT_TRUE(one_fetch_error(out, "missing.pem")) << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, CertificateMustNameTheHost) {
    // The certificate names localhost only; the same server reached by its
    // address is refused.
    serve(R"({"version_number": 10000})");
    // Keeps the colon: "localhost:43817" gives ":43817", ready to follow the address.
    const std::string port = host_.substr(host_.find(':'));
    const Outcome out = check(3, "127.0.0.1" + port);
    EXPECT_TRUE(one_fetch_error(out, "subject name")) << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, BodyOverTheLimitIsAFailure) {
    // The padding alone is 2000 bytes, well over the limit of 1024 passed below; the JSON is
    // valid, so only its size can fail it.
    serve(R"({"version_number": 10000, "pad": ")" + std::string(2000, 'x') + "\"}");
    const Outcome out = check(3, host_, 10, 1024);
    EXPECT_TRUE(one_fetch_error(out, "larger than 1024 bytes"))
        << ::testing::PrintToString(out.lines);
}

TEST_F(ReleaseServer, RedirectsAreFollowedOverHttpsOnly) {
    // The handler redirects only /version.json, so this file is served directly and the redirect
    // does not loop.
    write(dir_ / "www" / "moved.json", R"({"version_number": 10000})");
    // A location without scheme or host is resolved against the HTTPS address of the request, so
    // it is followed.
    write(dir_ / "www" / "location", "/moved.json");
    EXPECT_EQ(check(3, host_).lines, Lines{R"({"version_number":10000})"});

    const std::string port = host_.substr(host_.find(':') + 1);
    // The same file by a plain http address must be refused. The empty detail accepts whatever
    // text the fetch gives for it.
    write(dir_ / "www" / "location", "http://localhost:" + port + "/moved.json");
    const Outcome out = check(3, host_);
    EXPECT_TRUE(one_fetch_error(out, "")) << ::testing::PrintToString(out.lines);
}

}  // namespace
}  // namespace vorlo::testing
