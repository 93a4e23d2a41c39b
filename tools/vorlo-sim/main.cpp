// vorlo-sim: emulated Vorlo devices on pseudo-terminals (see docs/sim.md).
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/vorlo-sim/sim_options.hpp"
#include "tools/vorlo-sim/simulator.hpp"

namespace {

// Each block goes out in one write, so that readers of a pipe see whole lines.
void write_out(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;  // nobody reads standard output any more
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    vorlo::sim::SimOptions options;
    try {
        options = vorlo::sim::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        if (*e.what() != '\0') {
            std::fprintf(stderr, "vorlo-sim: %s\n", e.what());
        }
        std::fputs(vorlo::sim::usage_text().c_str(), stderr);
        return 2;
    }
    try {
        vorlo::sim::Simulator sim(std::move(options), write_out);
        return sim.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorlo-sim: %s\n", e.what());
        return 1;
    }
}
