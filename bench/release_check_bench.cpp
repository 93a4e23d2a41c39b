// Start-up time spent in the release check when the release server cannot be
// reached. Each case runs once, in real time; nothing is served locally.
//   closed port:    a local port where nothing listens (refused at once)
//   invalid name:   the built-in default host, which never resolves
//   silent server:  a local port that takes the connection and never answers,
//                   so the check runs into its 10 s limit
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "agent/core/update_notice.hpp"
#include "common/console.hpp"

namespace {

void run_check(benchmark::State& state, const char* host) {
    setenv("TRAYLINK_RELEASE_HOST", host, 1);
    vorlo::ConsoleCapture quiet([](std::string_view) {});
    for (auto _ : state) {
        benchmark::DoNotOptimize(vorlo::agent::run_release_check(3));
    }
}

void BM_ReleaseCheckClosedPort(benchmark::State& s) {
    run_check(s, "127.0.0.1:9");
}
void BM_ReleaseCheckInvalidName(benchmark::State& s) {
    run_check(s, "updates.vorlo.invalid");
}
void BM_ReleaseCheckSilentServer(benchmark::State& s) {
    // The kernel completes the connection; nobody ever reads or writes.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        s.SkipWithError("no local socket");
        return;
    }
    const std::string host = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    run_check(s, host.c_str());
    ::close(listener);
}

BENCHMARK(BM_ReleaseCheckClosedPort)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReleaseCheckInvalidName)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReleaseCheckSilentServer)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
