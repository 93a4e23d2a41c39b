// The device emulator as the other programs meet it: a pseudo-terminal opened like a
// serial port, the version handshake, scripted replies, unplug and replug.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/process.hpp"

namespace vorlo::testing {
namespace {

// A port opened the plain way: open, raw termios, poll-bounded reads.
class PlainPort {
  public:
    explicit PlainPort(const std::string& path) {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_CLOEXEC
        // keeps the descriptor out of programs started later, which would otherwise hold the port
        // open after close().
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ >= 0) {
            // Raw mode turns off echo and line-end translation. Echo would send replies back to
            // the emulator as input, and a translated carriage return would break the exact "\r\n"
            // comparisons.
            termios t{};
            ::tcgetattr(fd_, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~PlainPort() { close(); }
    bool is_open() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            // Resetting the descriptor lets close() run again from the destructor without closing
            // a number that may have been reused.
            fd_ = -1;
        }
    }
    bool write(const std::string& bytes) {
        // A short write counts as failure, as does a port that never opened.
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // One line with its line end; "" on timeout; "<hangup>" when the peer has gone.
    std::string read_line(double timeout_s = 3.0) {
        // One deadline covers the whole line, not each byte: 0.3 gives 300 ms in total, however
        // the bytes trickle in.
        auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(timeout_s * 1000));
        std::string line;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - std::chrono::steady_clock::now())
                            .count();
            pollfd p{fd_, POLLIN, 0};
            // The check on left comes first because poll takes a negative timeout as "wait for
            // ever". A line cut off by the deadline is dropped, not returned in part.
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
                return "";
            }
            char ch;
            // Reading single bytes leaves everything after the newline in the terminal for the
            // next call.
            ssize_t n = ::read(fd_, &ch, 1);
            if (n <= 0) {
                return "<hangup>";
            }
            line += ch;
            if (ch == '\n') {
                return line;
            }
        }
    }

  private:
    int fd_ = -1;
};

bool is_symlink(const std::string& path) {
    struct stat st {};
    // lstat examines the link itself, so a link whose terminal has gone still counts; false after
    // an unplug means the name was removed.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class VorloSim : public ::testing::Test {
  protected:
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::unique_ptr<ChildProcess> start(std::vector<std::string> args) {
        args.insert(args.begin(), bin_path("vorlo-sim"));
        auto sim = std::make_unique<ChildProcess>(args, std::vector<std::string>{}, "", true);
        // EXPECT, since ASSERT cannot be used in a function that returns a value. Waiting for
        // READY lets tests open the link straight away.
        EXPECT_GE(sim->wait_for_line("READY", 5), 0) << sim->output();
        return sim;
    }
    std::string dir_ = make_temp_dir();
    // Built from dir_, so it must stay declared after it.
    std::string link_ = dir_ + "/vorlo0";
};

TEST_F(VorloSim, AnswersTheVersionRequestAndScriptsAndGoesAwayOnRequest) {
    // A comma separates the replies to successive requests and a plus the lines within one: the
    // first core frame gets N then ACK, the second the non-ASCII line.
    auto sim = start({"--link", link_, "--json", "--core-replies", "N+ACK,nonascii"});
    ASSERT_TRUE(is_symlink(link_));
    {
        PlainPort port(link_);
        ASSERT_TRUE(port.is_open());
        ASSERT_TRUE(port.write("!#@#@"));
        EXPECT_EQ(port.read_line(), "VORLO3-1.6-2\r\n");
        EXPECT_GE(sim->wait_for_line(R"({"port":0,"kind":"version")", 3), 0) << sim->output();

        ASSERT_TRUE(port.write("!*# 12# 3600# 45@"));
        EXPECT_EQ(port.read_line(), "N\r\n");
        EXPECT_EQ(port.read_line(), "ACK\r\n");
        ASSERT_TRUE(port.write("!*# 13# 3600# 45@"));
        EXPECT_EQ(port.read_line(), "ACK\xC3\r\n");
        EXPECT_GE(sim->wait_for_line(R"("cores":[{"load":13,"freq":3600,"temp":45}])", 3), 0);

        sim->write_stdin("unplug 0\n");
        EXPECT_GE(sim->wait_for_line("UNPLUG 0", 3), 0);
        EXPECT_EQ(port.read_line(), "<hangup>");
        EXPECT_FALSE(is_symlink(link_));
    }
    // Searching from this count keeps lines printed before the replug from matching.
    std::size_t before = sim->lines().size();
    sim->write_stdin("replug\n");
    ASSERT_GE(sim->wait_for_line("PORT 0 /dev/pts/", 3, before), 0) << sim->output();
    ASSERT_TRUE(is_symlink(link_));
    PlainPort again(link_);
    ASSERT_TRUE(again.write("!#@#@"));
    EXPECT_EQ(again.read_line(), "VORLO3-1.6-2\r\n");

    sim->write_stdin("quit\n");
    EXPECT_EQ(sim->wait_exit(5), 0);
    EXPECT_FALSE(is_symlink(link_));
}

TEST_F(VorloSim, HangsUpAfterNFramesAndComesBack) {
    auto sim = start({"--link", link_, "--hangup-after", "2", "--replug-after", "0.2",
                      "--version-replies", "text:garbage,text:VORLO1-1.1"});
    PlainPort port(link_);
    ASSERT_TRUE(port.write("!#@#@"));
    EXPECT_EQ(port.read_line(), "garbage\r\n");
    ASSERT_TRUE(port.write("!#@#@"));
    EXPECT_EQ(port.read_line(), "VORLO1-1.1\r\n");
    // The descriptor still belongs to the old terminal, so it reports the hangup even if the
    // replug after 0.2 s has already happened.
    EXPECT_EQ(port.read_line(), "<hangup>");
    EXPECT_GE(sim->wait_for_line("UNPLUG 0", 3), 0);
    // The search starts at index 1, so the very first output line cannot satisfy it.
    EXPECT_GE(sim->wait_for_line("PORT 0", 3, 1), 0) << sim->output();

    // Signals unplug and replug every port.
    std::size_t before = sim->lines().size();
    sim->signal(SIGUSR1);
    // Seeing the unplug before sending the second signal fixes the order of the two.
    EXPECT_GE(sim->wait_for_line("UNPLUG 0", 3, before), 0);
    sim->signal(SIGUSR2);
    EXPECT_GE(sim->wait_for_line("PORT 0", 3, before), 0);
    sim->signal(SIGTERM);
    // Status 0 shows that SIGTERM leads to an orderly exit, not death by the signal.
    EXPECT_EQ(sim->wait_exit(5), 0);
}

TEST_F(VorloSim, RepliesLeftUnreadDoNotReachTheNextUser) {
    auto sim = start({"--link", link_, "--status-replies", "N+N+N+ACK"});
    {
        PlainPort first(link_);
        ASSERT_TRUE(first.write("!%" + std::string(182, ' ') + "#@"));  // broken, still answered
        EXPECT_EQ(first.read_line(), "N\r\n");
    }                      // three lines left unread
    ::usleep(300 * 1000);  // the emulator notices the close within 20 ms
    PlainPort second(link_);
    ASSERT_TRUE(second.write("!#@#@"));
    // A leftover from the first user would show up here as "N\r\n".
    EXPECT_EQ(second.read_line(), "VORLO3-1.6-2\r\n");
    // The short silence shows that nothing trails the version reply either.
    EXPECT_EQ(second.read_line(0.3), "");
}

}  // namespace
}  // namespace vorlo::testing
