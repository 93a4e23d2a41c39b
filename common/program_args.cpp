/*
 * Answers the two common options and refuses everything else, writing to the streams it is given
 * and leaving it to the caller to end the program with the returned status. A program's own
 * options appear here only as help text, so they must be dealt with before the call or they are
 * refused as unknown.
 */
#include "common/program_args.hpp"

namespace vorlo {

std::string version_line(std::string_view program, std::string_view version,
                         std::string_view commit) {
    std::string line = std::string(program) + " " + std::string(version);
    if (!commit.empty()) {
        line += " (commit " + std::string(commit) + ")";
    }
    return line;
}

std::string usage_line(const ProgramInfo& program) {
    std::string line = "Usage: " + std::string(program.name) + " [--help | --version";
    if (!program.own_options.empty()) {
        line += " | " + std::string(program.own_options);
    }
    return line + "]";
}

std::optional<int> answer_command_line(int argc, const char* const* argv,
                                       const ProgramInfo& program, const BuildStamp& build,
                                       std::ostream& out, std::ostream& err) {
    if (argc <= 1) {
        return std::nullopt;
    }
    // A null entry is read as empty text, since a string_view must not be built from a null
    // pointer.
    const std::string_view first = argv[1] != nullptr ? argv[1] : "";
    if (argc == 2 && first == "--help") {
        out << usage_line(program) << "\n"
            << program.summary << "\n\n"
            << "Options:\n"
            << "  --help     show this help and end\n"
            << "  --version  show the version and end\n"
            << program.own_options_help << "\n"
            << program.details;
        out.flush();
        return 0;
    }
    if (argc == 2 && first == "--version") {
        out << version_line(program.name, build.version, build.commit) << "\n";
        out.flush();
        return 0;
    }
    // After a known option the surplus argument is the one to name: "--help x" reports 'x', and
    // "--version --help" reports '--help'.
    const std::string_view bad = (first == "--help" || first == "--version") && argc > 2
                                     ? std::string_view(argv[2] != nullptr ? argv[2] : "")
                                     : first;
    err << program.name << ": unknown argument '" << bad << "'\n" << usage_line(program) << "\n";
    err.flush();
    return 2;
}

}  // namespace vorlo
