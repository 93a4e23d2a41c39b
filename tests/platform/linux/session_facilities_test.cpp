// The platform's session facilities: where standard output leads, the
// one-per-session claim, and the user's folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/console_target.hpp"
#include "platform/single_instance.hpp"
#include "platform/user_folders.hpp"
#include "serial_test_helpers.hpp"

namespace vorlo::platform {
namespace {

using vorlo::testing::ScratchDir;

// Points standard output at `fd` (or closes it when -1) for one look.
ConsoleTarget target_with_stdout(int fd) {
    // Text still in the buffer would otherwise be written later to the descriptor under test.
    std::fflush(stdout);
    // Keeps the real output reachable under another number while descriptor 1 is replaced.
    const int saved = dup(STDOUT_FILENO);
    if (fd >= 0) {
        // The caller's descriptor stays open, since this makes a second one for the same file. The
        // caller still has to close its own.
        dup2(fd, STDOUT_FILENO);
    } else {
        close(STDOUT_FILENO);
    }
    // The result is held until the real output is back, so the caller's assertions can print.
    // dup2() restores it whether descriptor 1 is open or closed at that point.
    const ConsoleTarget target = stdout_target();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return target;
}

// Opens one descriptor of each sort and passes it through target_with_stdout(). The null device
// counts as no target, just like a closed output, while a pipe and a plain file share one answer.
TEST(ConsoleTarget, TerminalPipeFileNullAndClosed) {
    ScratchDir dir;
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const int file = open((dir.path() / "out.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    const int null_device = open("/dev/null", O_WRONLY);
    const int zero_device = open("/dev/zero", O_WRONLY);

    EXPECT_EQ(target_with_stdout(slave), ConsoleTarget::terminal);
    EXPECT_EQ(target_with_stdout(pipe_fds[1]), ConsoleTarget::pipe_or_file);
    EXPECT_EQ(target_with_stdout(file), ConsoleTarget::pipe_or_file);
    EXPECT_EQ(target_with_stdout(null_device), ConsoleTarget::none);
    EXPECT_EQ(target_with_stdout(-1), ConsoleTarget::none);
    // Another device keeps what it gets as far as we know.
    EXPECT_EQ(target_with_stdout(zero_device), ConsoleTarget::pipe_or_file);

    for (int fd : {master, slave, pipe_fds[0], pipe_fds[1], file, null_device, zero_device}) {
        close(fd);
    }
}

TEST(ConsoleTarget, AClosedStdoutIsFilledWithTheNullDevice) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    // Frees descriptor 1. An open() takes the lowest free number, so without the fill a later file
    // could land there and receive what the program prints.
    close(STDOUT_FILENO);
    fill_closed_standard_streams();
    const ConsoleTarget filled = stdout_target();
    // A file opened now does not become standard output.
    const int next = open("/dev/null", O_RDONLY);
    // Put back before the expectations below, because a failure is reported on standard output.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(next);
    EXPECT_EQ(filled, ConsoleTarget::none);
    EXPECT_NE(next, STDOUT_FILENO);
}

// Sets or unsets an environment variable for the life of the object.
class EnvVar {
  public:
    // The name is kept as a pointer and used again in the destructor, so it must outlive the
    // object; the tests pass literals. The old value is copied, because changing the variable can
    // invalidate what getenv() returned.
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    // A variable that was unset before is unset again, not left empty. Nested objects for one name
    // unwind in reverse order, so the inner one brings back the outer one's value.
    ~EnvVar() { set(old_); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

using State = InstanceClaim::State;

TEST(SingleInstance, LockFileInTheRuntimeFolder) {
    ScratchDir session1;
    ScratchDir session2;
    EnvVar runtime("XDG_RUNTIME_DIR", session1.path().string());
    auto first = claim_instance("vorlo-test");
    ASSERT_EQ(first->state(), State::first) << first->detail();
    EXPECT_TRUE(std::filesystem::exists(session1.path() / "vorlo-test.lock"));
    // The claim counts per holder and not per process: a second one in this same process is
    // refused while the first lives. The refused object is destroyed at once.
    EXPECT_EQ(claim_instance("vorlo-test")->state(), State::running_elsewhere);
    EXPECT_EQ(claim_instance("vorlo-other")->state(), State::first);
    {
        // Another session has its own runtime folder.
        EnvVar other("XDG_RUNTIME_DIR", session2.path().string());
        // The first claim is still held at this point, so success shows that the folder is part of
        // what is claimed.
        EXPECT_EQ(claim_instance("vorlo-test")->state(), State::first);
    }
    first.reset();  // as when the process ends
    // Dropping the holder is enough to free the name again.
    EXPECT_EQ(claim_instance("vorlo-test")->state(), State::first);
}

TEST(SingleInstance, WithoutARuntimeFolderAnAbstractSocketPerUser) {
    ScratchDir dir;
    // Abstract socket names are not tied to a folder, so two test runs could meet. The random
    // folder name from ScratchDir keeps them apart.
    const std::string name = "vorlo-test-" + dir.path().filename().string();
    // An unset variable and a relative path are handled alike: both lead to the fallback, and the
    // claim must behave as it does with a lock file.
    for (const std::optional<std::string>& runtime :
         {std::optional<std::string>(), std::optional<std::string>("relative/dir")}) {
        EnvVar unset("XDG_RUNTIME_DIR", runtime);
        auto first = claim_instance(name);
        ASSERT_EQ(first->state(), State::first) << first->detail();
        EXPECT_EQ(claim_instance(name)->state(), State::running_elsewhere);
        first.reset();
        EXPECT_EQ(claim_instance(name)->state(), State::first);
    }
}

TEST(SingleInstance, AnUnusableRuntimeFolderLeavesTheClaimUnchecked) {
    ScratchDir dir;
    // The folder is named but does not exist. The result is neither first nor running_elsewhere,
    // and the detail names the lock file that could not be used.
    EnvVar runtime("XDG_RUNTIME_DIR", (dir.path() / "missing").string());
    const auto claim = claim_instance("vorlo-test");
    EXPECT_EQ(claim->state(), State::unchecked);
    EXPECT_NE(claim->detail().find("missing/vorlo-test.lock"), std::string::npos)
        << claim->detail();
}

TEST(UserFolders, XdgBaseFoldersWithTheirFallbacks) {
    // nullopt unsets the variable and "" sets it to nothing; both give the folder under HOME. An
    // absolute base is taken as it is, so "/cfg" becomes "/cfg/vorlo".
    const struct {
        std::optional<std::string> config_home, state_home;
        std::string settings, state;
    } cases[] = {
        {std::nullopt, std::nullopt, "/home/u/.config/vorlo", "/home/u/.local/state/vorlo"},
        {"/cfg", "/st", "/cfg/vorlo", "/st/vorlo"},
        {"", "", "/home/u/.config/vorlo", "/home/u/.local/state/vorlo"},
        // A relative base is not valid and is ignored.
        {"cfg", "st", "/home/u/.config/vorlo", "/home/u/.local/state/vorlo"},
    };
    EnvVar home("HOME", "/home/u");
    for (const auto& c : cases) {
        // Created inside the loop, so each row starts from the variables as they were before the
        // test and not from the previous row.
        EnvVar config("XDG_CONFIG_HOME", c.config_home);
        EnvVar state("XDG_STATE_HOME", c.state_home);
        EXPECT_EQ(user_settings_folder(), c.settings);
        EXPECT_EQ(user_state_folder(), c.state);
    }
}

}  // namespace
}  // namespace vorlo::platform
