/*
 * Reads the arguments from left to right into a SimOptions that starts with its defaults. Each
 * pass splits off an inline value, then the matching branch fetches its value through a small
 * lambda, checks it where needed and stores it. Errors leave as std::invalid_argument, which main
 * prints above the usage text. The number of ports is settled after the loop, because --ports and
 * --link may come in either order.
 */
#include "tools/vorlo-sim/sim_options.hpp"

#include <algorithm>
#include <stdexcept>

#include "common/version.hpp"

namespace vorlo::sim {

std::string usage_text() {
    return "usage: vorlo-sim [--ports N] [--link PATH]... [--version-line TEXT] [--version-replies "
           "LIST]\n"
           "                 [--status-replies LIST] [--core-replies LIST] [--gpu-replies LIST]\n"
           "                 [--config-lines LIST] [--hangup-after N] [--replug-after SECONDS]\n"
           "                 [--json] [--panel] [--quiet]\n"
           "Reply items: ACK, OK, N, text:ANY, nonascii, silent, hangup; '+' joins lines for one\n"
           "frame, ',' separates frames (the last item repeats). Standard input: unplug [i],\n"
           "replug [i], quit. SIGUSR1 unplugs, SIGUSR2 replugs every port.\n";
}

SimOptions parse_options(const std::vector<std::string>& args) {
    SimOptions o;
    bool ports_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inline_value;
        // Cuts at the first "=", so "--link=/tmp/a=b" has the value "/tmp/a=b". Arguments without
        // the leading "--" stay whole.
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Advances `i` when it takes the next argument, so a branch must call it exactly once. The
        // next argument is taken as it stands, even when it begins with "--".
        auto value = [&]() -> std::string {
            if (inline_value) {
                return *inline_value;
            }
            if (i + 1 >= args.size()) {
                throw std::invalid_argument(name + " needs a value");
            }
            return args[++i];
        };
        auto flag = [&] {
            if (inline_value) {
                throw std::invalid_argument(name + " takes no value");
            }
            return true;
        };
        if (name == "--ports") {
            auto n = parse_whole(value());
            if (!n || *n < 1 || *n > 64) {
                throw std::invalid_argument("--ports wants a number from 1 to 64");
            }
            // The range check above keeps the cast to int lossless.
            o.ports = static_cast<int>(*n);
            ports_given = true;
        } else if (name == "--link") {
            // Repeated links add up in order, the first going to port 0; for the other options
            // that take a value the last one wins.
            o.links.push_back(value());
        } else if (name == "--version-line") {
            o.version_line = value();
        } else if (name == "--version-replies") {
            o.version_replies = ReplyScript::parse(value());
        } else if (name == "--status-replies") {
            o.status_replies = ReplyScript::parse(value());
        } else if (name == "--core-replies") {
            o.core_replies = ReplyScript::parse(value());
        } else if (name == "--gpu-replies") {
            o.gpu_replies = ReplyScript::parse(value());
        } else if (name == "--config-lines") {
            o.config_reply = config_reply(value());
        } else if (name == "--hangup-after") {
            auto n = parse_whole(value());
            if (!n || *n < 1) {
                throw std::invalid_argument("--hangup-after wants a number of frames from 1");
            }
            o.hangup_after = static_cast<std::size_t>(*n);
        } else if (name == "--replug-after") {
            auto s = parse_decimal(value());
            if (!s || *s < 0 || *s > 3600) {
                throw std::invalid_argument("--replug-after wants seconds from 0 to 3600");
            }
            o.replug_after = *s;
        } else if (name == "--json") {
            o.json = flag();
        } else if (name == "--panel") {
            o.panel = flag();
        } else if (name == "--quiet") {
            o.quiet = flag();
        } else if (name == "--help" || name == "-h") {
            // The empty message makes main print the usage text alone.
            throw std::invalid_argument("");
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    int linked = static_cast<int>(o.links.size());
    // Two links without --ports give two ports, and no links give one. With --ports 3 and two
    // links, port 2 simply has no link.
    if (!ports_given) {
        o.ports = std::max(1, linked);
    } else if (linked > o.ports) {
        throw std::invalid_argument("more --link options than --ports");
    }
    return o;
}

}  // namespace vorlo::sim
