// A stand-in for the sensor helper where no .NET runtime can run it (wine has
// no mono here): the same line protocol with one fixed tree. The first
// argument picks the behaviour, the loading arguments after it are ignored:
//   ok               answers every request
//   fail-load        answers the start with an error line and exit status 2
//   die-on-sweep=N   ends (status 9) at the N-th tree request
//   hang-on-sweep=N  never answers the N-th tree request
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

void answer(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int number_after(const std::string& mode, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return mode.compare(0, n, prefix) == 0 ? std::atoi(mode.c_str() + n) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "ok";
    if (mode == "fail-load") {
        answer(
            R"({"error":{"type":"System.IO.FileNotFoundException","message":"Could not load file or assembly 'NvAPIWrapper'"}})");
        return 2;
    }
    const int die_on = number_after(mode, "die-on-sweep=");
    const int hang_on = number_after(mode, "hang-on-sweep=");
    answer(R"({"loaded":true})");
    char line[512];
    int sweeps = 0;
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        if (std::strncmp(line, "open ", 5) == 0) {
            answer(R"({"opened":true})");
        } else if (std::strncmp(line, "tree", 4) == 0) {
            ++sweeps;
            if (sweeps == die_on) {
                return 9;
            }
            if (sweeps == hang_on) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
            answer(
                R"({"hardware":[{"type":2,"name":"Stand-in CPU","sensors":[{"type":4,"name":"CPU Package","value":45.5}]}]})");
        }
    }
    return 0;
}
