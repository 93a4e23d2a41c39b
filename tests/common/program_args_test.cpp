/*
 * Checks how answer_command_line settles a command line before the program itself starts. An empty
 * status means no argument was given and the program should run; 0 means help or version text went
 * to the output stream, and 2 means an error and the usage line went to the error stream. The
 * streams are passed in, so the tests read the answers from strings without starting a process.
 */
#include "common/program_args.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace vorlo {
namespace {

constexpr ProgramInfo kInfo{"prog", "Does one thing.", "More: man prog\n"};

// What one call returned and wrote; the status stays optional so that "carry on" differs from exit
// status 0.
struct Answer {
    std::optional<int> status;
    std::string out;
    std::string err;
};

Answer answer(std::vector<const char*> args) {
    // Element 0 of argv is the program's name, so the arguments under test start at index 1 and
    // argc is one more than their number.
    args.insert(args.begin(), "prog");
    std::ostringstream out;
    std::ostringstream err;
    const auto status = answer_command_line(static_cast<int>(args.size()), args.data(), kInfo,
                                            {"2.0", "1a2b3c4d5e6f"}, out, err);
    return {status, out.str(), err.str()};
}

TEST(ProgramArgs, NoArgumentsRunsAsUsual) {
    const Answer a = answer({});
    EXPECT_FALSE(a.status.has_value());
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err, "");
}

TEST(ProgramArgs, HelpShowsUsageSummaryAndDetailsOnStdout) {
    const Answer a = answer({"--help"});
    EXPECT_EQ(a.status, 0);
    // rfind with position 0 matches at the very start or not at all, so this is a prefix check.
    EXPECT_EQ(a.out.rfind("Usage: prog [--help | --version]\nDoes one thing.\n", 0), 0u) << a.out;
    EXPECT_NE(a.out.find("--version"), std::string::npos);
    EXPECT_NE(a.out.find("More: man prog\n"), std::string::npos);
    EXPECT_EQ(a.err, "");
}

TEST(ProgramArgs, VersionIsTheBuildStamp) {
    const Answer a = answer({"--version"});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, "prog 2.0 (commit 1a2b3c4d5e6f)\n");
    EXPECT_EQ(a.err, "");
}

TEST(ProgramArgs, VersionLineWithAndWithoutCommit) {
    EXPECT_EQ(version_line("traylink", "2.0", "1a2b3c4d5e6f"),
              "traylink 2.0 (commit 1a2b3c4d5e6f)");
    EXPECT_EQ(version_line("traylink", "2.0", ""), "traylink 2.0");
}

// An option is accepted when it stands alone and is spelled exactly. With two arguments the
// message names the one that does not belong: "x" in either order beside --help, and the second
// --version when it is repeated.
TEST(ProgramArgs, AnyOtherArgumentIsAnErrorWithTheUsageLine) {
    const struct {
        std::vector<const char*> args;
        std::string named;
    } cases[] = {
        {{"-h"}, "-h"},
        {{"--Help"}, "--Help"},
        {{"-v"}, "-v"},
        {{""}, ""},
        {{"x", "--help"}, "x"},
        {{"--help", "x"}, "x"},
        {{"--version", "--version"}, "--version"},
        {{"-platform", "offscreen"}, "-platform"},
    };
    for (const auto& c : cases) {
        const Answer a = answer(c.args);
        EXPECT_EQ(a.status, 2) << c.named;
        EXPECT_EQ(a.out, "") << c.named;
        EXPECT_EQ(a.err,
                  "prog: unknown argument '" + c.named + "'\nUsage: prog [--help | --version]\n");
    }
}

TEST(ProgramArgs, AProgramsOwnOptionsAreInItsUsageAndHelp) {
    constexpr ProgramInfo info{"prog", "Does one thing.", "More.\n", "--report [FILE]",
                               "  --report [FILE]  write a report\n"};
    EXPECT_EQ(usage_line(info), "Usage: prog [--help | --version | --report [FILE]]");
    std::ostringstream out;
    std::ostringstream err;
    const char* help[] = {"prog", "--help"};
    EXPECT_EQ(answer_command_line(2, help, info, {"2.0", ""}, out, err), 0);
    EXPECT_NE(out.str().find("  --version  show the version and end\n"
                             "  --report [FILE]  write a report\n\nMore.\n"),
              std::string::npos)
        << out.str();
    const char* bad[] = {"prog", "--bogus"};
    EXPECT_EQ(answer_command_line(2, bad, info, {"2.0", ""}, out, err), 2);
    // Both calls share this stream, so the exact match also shows that --help wrote nothing to it.
    EXPECT_EQ(err.str(),
              "prog: unknown argument '--bogus'\nUsage: prog [--help | --version | "
              "--report [FILE]]\n");
}

}  // namespace
}  // namespace vorlo
