// The programs as a desktop session starts them: the command line, the
// launcher that runs them in the user's settings folder, the agent's log when
// its output leads nowhere, and one agent per session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.hpp"

namespace vorlo::testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a log can be polled before it exists.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls `done` every 50 ms for up to `timeout_s`.
template <typename Done>
bool eventually(Done done, double timeout_s) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(timeout_s * 1000));
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last check after the deadline catches a change made during the final sleep, and gives a
    // timeout of 0 one try.
    return done();
}

// Linux shows a process's current folder as a link under /proc. If it cannot be read, the error
// overload returns an empty path instead of throwing, and the caller's comparison fails.
fs::path cwd_of(pid_t pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
}

// Starts the installed programs with an environment that points into one temporary folder. All
// children of a test get the same environment, so two agents started by it share a session, and
// files found in the folder show what the programs wrote.
class DesktopSession : public ::testing::Test {
  protected:
    void TearDown() override {
        // The children end first, since they may still write into the folder that is removed next.
        children_.clear();
        fs::remove_all(dir_);
    }

    // A fresh user: HOME and the XDG folders in the test's folder, no ports.
    std::vector<std::string> session_env() const {
        // The serial port named here does not exist, so an agent keeps searching and prints "Loop
        // getport", which the tests use as the sign that it is running. The release host is on
        // this machine, so no outside server is asked.
        return {"HOME=" + dir_ + "/home",
                "XDG_CONFIG_HOME=" + dir_ + "/home/cfg",
                "XDG_STATE_HOME=" + dir_ + "/home/state",
                "XDG_RUNTIME_DIR=" + dir_,
                "QT_QPA_PLATFORM=offscreen",
                "VORLO_SERIAL_PORTS=" + dir_ + "/no-such-port|USB-SERIAL CH340",
                "TRAYLINK_RELEASE_HOST=127.0.0.1:1",
                "TRAYLINK_SENSOR_REPLAY=" + dir_ + "/sensors.json"};
    }

    // Starts a program, in the test's folder unless another is given. The sensor file is written
    // first because the environment names it.
    ChildProcess& run(std::vector<std::string> argv, std::string cwd = "") {
        std::ofstream(dir_ + "/sensors.json") << R"({"hardware": []})";
        children_.push_back(std::make_unique<ChildProcess>(std::move(argv), session_env(),
                                                           cwd.empty() ? dir_ : cwd));
        // The reference stays good when more children are added, because the vector moves the
        // pointers and not the processes. It ends with children_.clear().
        return *children_.back();
    }

    // The agent with its standard output redirected by a shell (`redirect`
    // is e.g. ">/dev/null" or ">&-").
    ChildProcess& agent_with_stdout(const std::string& redirect) {
        // The shell takes the argument after the script as $0, here the agent's path. exec
        // replaces the shell, so the child's process id is the agent's own.
        return run({"/bin/sh", "-c", "exec \"$0\" " + redirect, bin_path("traylink")});
    }

    std::string dir_ = make_temp_dir();
    std::vector<std::unique_ptr<ChildProcess>> children_;
};

// Both programs must answer these arguments and end by themselves. For each one the loop checks
// help, version and three refused command lines.
TEST_F(DesktopSession, HelpVersionAndBadArgumentsOfBothPrograms) {
    for (const std::string program : {"traylink", "cfgpush"}) {
        // traylink has one option of its own, the diagnostics report.
        const std::string usage = "Usage: " + program + " [--help | --version" +
                                  (program == "traylink" ? " | --report [FILE]]" : "]");
        ChildProcess& help = run({bin_path(program), "--help"});
        EXPECT_EQ(help.wait_exit(10), 0) << help.output();
        // The exit can be seen before the last lines are read from the pipe.
        ASSERT_GE(help.wait_for_line("More: man " + program, 10), 0) << help.output();
        EXPECT_EQ(help.lines().at(0), usage);
        EXPECT_NE(help.output().find("man " + program), std::string::npos) << help.output();

        ChildProcess& version = run({bin_path(program), "--version"});
        EXPECT_EQ(version.wait_exit(10), 0) << version.output();
        ASSERT_GE(version.wait_for_line(program + " 2.", 10), 0) << version.output();
        // The version has to be the entire output, so that a script can read it as one line.
        ASSERT_EQ(version.lines().size(), 1u) << version.output();
        // The project's version, then the commit when the build knew it.
        const std::string named = program + " " + VORLO_PROJECT_VERSION;
        EXPECT_TRUE(version.lines()[0] == named ||
                    version.lines()[0].rfind(named + " (commit ", 0) == 0)
            << version.output();

        // One unknown option, two valid options together and a plain file name: each is refused
        // with status 2 and the usage line.
        for (const std::vector<std::string>& bad :
             {std::vector<std::string>{"-x"}, {"--help", "--version"}, {"wificonfig.ini"}}) {
            std::vector<std::string> argv{bin_path(program)};
            argv.insert(argv.end(), bad.begin(), bad.end());
            ChildProcess& wrong = run(argv);
            EXPECT_EQ(wrong.wait_exit(10), 2) << wrong.output();
            EXPECT_GE(wrong.wait_for_line(usage, 10), 0) << wrong.output();
        }
    }
    // None of them touched a file.
    EXPECT_FALSE(fs::exists(dir_ + "/display_mode.txt"));
    // The test never creates this folder, so its absence shows that no program set up settings or
    // state before answering.
    EXPECT_FALSE(fs::exists(dir_ + "/home"));
}

TEST_F(DesktopSession, LinesGoToTheLogWhenStdoutIsNullOrClosed) {
    for (const std::string redirect : {">/dev/null", ">&-"}) {
        // Removes the log of the round before, which would otherwise satisfy the search at once.
        fs::remove_all(dir_ + "/home");
        ChildProcess& agent = agent_with_stdout(redirect);
        const fs::path log = dir_ + "/home/state/vorlo/traylink.log";
        EXPECT_TRUE(
            eventually([&] { return read(log).find("Loop getport\n") != std::string::npos; }, 10))
            << redirect << ": " << read(log) << agent.output();
        // Errors belong in the log as well as the ordinary lines.
        EXPECT_NE(read(log).find("Error fetching JSON: "), std::string::npos) << read(log);
        EXPECT_EQ(agent.output(), "") << redirect;
        // Ends this agent before the next round; an agent still running in the session would make
        // the new one stop at once.
        children_.clear();
    }
}

TEST_F(DesktopSession, LinesStayOnStdoutWhenItIsAPipe) {
    ChildProcess& agent = run({bin_path("traylink")});
    ASSERT_GE(agent.wait_for_line("Loop getport", 10), 0) << agent.output();
    // With a reader on standard output no log is needed, so not even its folder is created.
    EXPECT_FALSE(fs::exists(dir_ + "/home/state"));
}

TEST_F(DesktopSession, ASecondAgentInTheSessionSaysSoAndEndsWithoutOpeningAPort) {
    ChildProcess& first = run({bin_path("traylink")});
    ASSERT_GE(first.wait_for_line("Loop getport", 10), 0) << first.output();

    ChildProcess& second = run({bin_path("traylink")});
    // Finding another agent is a normal end, not an error, so the status is 0.
    EXPECT_EQ(second.wait_exit(10), 0) << second.output();
    ASSERT_GE(second.wait_for_line("already running", 10), 0) << second.output();
    EXPECT_EQ(second.lines(),
              std::vector<std::string>{"traylink is already running in this session; this one "
                                       "ends without opening a port"});

    // The first one goes on; once it ends, the next one may start.
    const std::size_t seen = first.lines().size();
    // The search starts at the lines counted so far, so an older "Loop getport" cannot pass for a
    // sign that the first agent is still working.
    EXPECT_GE(first.wait_for_line("Loop getport", 5, seen), 0) << first.output();
    // SIGKILL cannot be caught, so the agent has no chance to tidy up. The third one must start
    // all the same, whatever was left behind.
    first.signal(SIGKILL);
    first.wait_exit(5);
    ChildProcess& third = run({bin_path("traylink")});
    EXPECT_GE(third.wait_for_line("Loop getport", 10), 0) << third.output();
}

TEST_F(DesktopSession, LauncherStartsTheAgentInTheSettingsFolderCreatingIt) {
    ChildProcess& agent = run({bin_path("vorlo-launch"), "traylink"});
    ASSERT_GE(agent.wait_for_line("Loop getport", 10), 0) << agent.output();
    // The launcher became the agent: same process, new folder.
    EXPECT_EQ(cwd_of(agent.pid()), fs::path(dir_ + "/home/cfg/vorlo"));
    // The test did not create this folder; the launcher had to.
    EXPECT_TRUE(fs::is_directory(dir_ + "/home/cfg/vorlo"));
}

TEST_F(DesktopSession, LauncherOfTheUploaderSaysWhereTheSettingsFileIsExpected) {
    ChildProcess& missing = run({bin_path("vorlo-launch"), "cfgpush"});
    const std::string expected = dir_ + "/home/cfg/vorlo/wificonfig.ini";
    ASSERT_GE(
        missing.wait_for_line("wificonfig.ini not found: cfgpush expects it at " + expected, 10), 0)
        << missing.output();
    // The window stays until the user closes it; cfgpush did not start.
    EXPECT_FALSE(missing.wait_exit(0.5).has_value());
    EXPECT_EQ(cwd_of(missing.pid()), fs::path(dir_));

    // An output stream creates the file but no folders, so this relies on the launcher having made
    // the settings folder already. The text has just the [wifi] section, which is enough to get as
    // far as the line awaited below.
    std::ofstream(expected) << "[wifi]\nssid = home\npassword = pw\n";
    ChildProcess& present = run({bin_path("vorlo-launch"), "cfgpush"});
    ASSERT_GE(present.wait_for_line("Fetching config file from wificonfig.ini", 10), 0)
        << present.output();
    EXPECT_EQ(cwd_of(present.pid()), fs::path(dir_ + "/home/cfg/vorlo"));
}

// The three cases are no program at all, one that is not on offer, and an allowed one with an
// extra argument. The last shows that arguments are not passed on.
TEST_F(DesktopSession, LauncherRefusesAnythingButTheTwoPrograms) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"vorlo-sim"}, {"traylink", "--help"}}) {
        std::vector<std::string> argv{bin_path("vorlo-launch")};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess& launcher = run(argv);
        EXPECT_EQ(launcher.wait_exit(10), 2) << launcher.output();
    }
    // The refusal comes before the settings folder would be created.
    EXPECT_FALSE(fs::exists(dir_ + "/home"));
}

}  // namespace
}  // namespace vorlo::testing
