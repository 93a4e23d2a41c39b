#pragma once
// The command line of both programs: they take no arguments, and answer
// "--help" and "--version" (exit status 0). Any other argument is an error:
// the usage line on standard error and exit status 2. A program's own options
// (traylink's --report) are handled by the program before this.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace vorlo {

struct ProgramInfo {
    std::string_view name;     // "traylink"
    std::string_view summary;  // one sentence: what the program does
    std::string_view details;  // the rest of the help text, lines ending in '\n'
    // Options the program handles itself, for the usage line ("--report [FILE]")
    // and the help's option list (lines ending in '\n'); empty when none.
    std::string_view own_options = {};
    std::string_view own_options_help = {};
};

// What the build says about itself (common/build_info.hpp for the programs).
struct BuildStamp {
    std::string_view version;  // "2.0"
    std::string_view commit;   // empty when unknown
};

// "traylink 2.0 (commit 1a2b3c4)"; without a known commit "traylink 2.0".
std::string version_line(std::string_view program, std::string_view version,
                         std::string_view commit);

// "Usage: traylink [--help | --version]", with the program's own options
// after "--version" when it has any.
std::string usage_line(const ProgramInfo& program);

// Handles the command line. Returns the exit status when the program is to
// end now (after --help, --version or a bad argument), nothing when it is to
// run as usual (no arguments).
std::optional<int> answer_command_line(int argc, const char* const* argv,
                                       const ProgramInfo& program, const BuildStamp& build,
                                       std::ostream& out, std::ostream& err);

}  // namespace vorlo
