// Replacing a file on Windows keeps the target's attributes and never leaves
// a half-written or a temporary file behind.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_replace.hpp"
#include "platform/windows/file_replace_windows.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorlo::platform {
namespace {

namespace fs = std::filesystem;

std::string content_of(const fs::path& p) {
    // Binary mode matters on Windows: text mode would turn the \r\n written by one of the tests
    // into \n and hide a changed line end.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts direct entries only, so a folder counts as one whatever it holds. Hidden files are
// counted as well.
std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

TEST(FileReplacement, CreatesAndReplacesKeepingTheTargetsAttributes) {
    testing::TempDir dir;
    const fs::path file = dir.path() / L"display_mode.txt";
    // With no target there yet, the first call takes the creating path; the later call on the same
    // name takes the replacing one.
    ASSERT_TRUE(replace_file(file, "3-1-0-0"));
    EXPECT_EQ(content_of(file), "3-1-0-0");

    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    // Makes sure that the file system really kept the attribute; otherwise the check after the
    // replacement would say nothing about replace_file.
    ASSERT_NE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u) << file.string();
    ASSERT_TRUE(replace_file(file, "5-2-1-0\r\n"));
    EXPECT_EQ(content_of(file), "5-2-1-0\r\n");
    const DWORD attributes = GetFileAttributesW(file.c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(entries(dir.path()), 1u);  // no temporary file left
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileReplacement, WorksInAFolderWithANonAsciiName) {
    testing::TempDir dir;
    // The name mixes a Latin letter with Thai ones, so a path converted through a code page such
    // as 1252 or 874 would lose some of them.
    const fs::path folder = dir.path() / L"V\u00f6rlo \u0e2d\u0e35";
    fs::create_directory(folder);
    ASSERT_TRUE(replace_file(folder / "display_mode.txt", "1-1-1-1"));
    EXPECT_EQ(content_of(folder / "display_mode.txt"), "1-1-1-1");
}

TEST(FileReplacement, AFailureLeavesTheTargetAsItWas) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "display_mode.txt";
    ASSERT_TRUE(replace_file(file, "old"));
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(replace_file(file, "new"));
    EXPECT_EQ(content_of(file), "old");
    EXPECT_EQ(entries(dir.path()), 1u);
    // Windows refuses to delete a read-only file, so the attribute has to go before the folder is
    // cleaned up.
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);

    fs::create_directory(dir.path() / "folder");
    EXPECT_FALSE(replace_file(dir.path() / "folder", "x"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
    EXPECT_FALSE(replace_file(dir.path() / "missing" / "x.txt", "x"));
    // The two entries are display_mode.txt and the folder: the missing parent was not created, and
    // no temporary file stayed.
    EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(FileReplacement, ATargetHeldOpenByAnotherProgramIsLeftAsItWas) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "display_mode.txt";
    ASSERT_TRUE(replace_file(file, "old"));
    // As a scanner holds it: readers only, no delete sharing.
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(replace_file(file, "new"));
    CloseHandle(held);
    EXPECT_EQ(content_of(file), "old");
    // None of our temporary files is left. (Wine's ReplaceFileW leaves an
    // empty "rf*.tmp" of its own after each failed try; Windows does not.)
    for (const auto& e : fs::directory_iterator(dir.path())) {
        // rfind with position 0 tests only the start of the name, and a result of 0 means that the
        // name begins with the prefix of our temporary files.
        EXPECT_NE(e.path().filename().wstring().rfind(L".display_mode.txt.", 0), 0u)
            << e.path().filename().string();
    }
    // The same call succeeds once the handle is closed, which shows that the open handle caused
    // the refusal and that the failed try did no lasting harm.
    EXPECT_TRUE(replace_file(file, "new"));
    EXPECT_EQ(content_of(file), "new");
}

// Tries scripted with their errors, on a clock that moves only when slept.
struct ScriptedPlacement {
    explicit ScriptedPlacement(std::vector<unsigned long> e) : errors(std::move(e)) {}
    std::vector<unsigned long> errors;  // one per try; past the end, success
    // Counts the successful try too: two scripted errors followed by a success make three.
    std::size_t tries = 0;
    double clock = 100.0;
    std::vector<double> sleeps;

    bool run() {
        // The three callables are the try, which returns an error code or 0 for success, the clock
        // and the sleep. Sleeping only records the time and moves the clock, so the tests run
        // without real waiting.
        return windows_os::place_with_retries(
            [this] { return tries < errors.size() ? errors[tries++] : (++tries, 0UL); },
            [this] { return clock; },
            [this](double s) {
                sleeps.push_back(s);
                clock += s;
            });
    }
    double slept() const {
        double total = 0;
        for (double s : sleeps) {
            total += s;
        }
        return total;
    }
};

TEST(FileReplacementRetry, AScannerInTheWayIsWaitedForAMoment) {
    ScriptedPlacement p({ERROR_SHARING_VIOLATION, ERROR_UNABLE_TO_REMOVE_REPLACED});
    EXPECT_TRUE(p.run());
    EXPECT_EQ(p.tries, 3u);
    // One sleep lies between two tries, and none follows the success.
    EXPECT_EQ(p.sleeps.size(), 2u);
    EXPECT_LE(p.slept(), 0.5);
}

TEST(FileReplacementRetry, GivesUpWithinHalfASecond) {
    // A hundred errors are meant to outlast the deadline, so that the script does not run into its
    // success at the end.
    ScriptedPlacement p(std::vector<unsigned long>(100, ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(p.run());
    EXPECT_GE(p.tries, 3u);  // a few tries
    // The sleeps must use up the half second without passing it; the tolerance only covers
    // rounding in the sum.
    EXPECT_NEAR(p.slept(), 0.5, 1e-9);
}

TEST(FileReplacementRetry, TheOldFileGoneAndTheNewOneBesideItIsTriedAgain) {
    ScriptedPlacement p({ERROR_UNABLE_TO_MOVE_REPLACEMENT});
    EXPECT_TRUE(p.run());
    EXPECT_EQ(p.tries, 2u);
}

TEST(FileReplacementRetry, OtherFailuresEndAtOnce) {
    // These errors are not expected to pass with waiting, so the single try must end the run
    // without any sleep.
    for (unsigned long error : {ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_PATH_NOT_FOUND}) {
        ScriptedPlacement p({error});
        EXPECT_FALSE(p.run()) << error;
        EXPECT_EQ(p.tries, 1u);
        EXPECT_TRUE(p.sleeps.empty());
    }
}

TEST(FileReplacementRetry, ASlowSystemEndsAtTheDeadlineNotAfterAFixedCount) {
    ScriptedPlacement p(std::vector<unsigned long>(100, ERROR_SHARING_VIOLATION));
    // Each try itself takes 0.3 s: after the second there is no time left.
    auto slow = [&p] {
        // The clock starts at 100.0 and reads 100.3 after the first try, which leaves time for
        // another. The second try alone brings the total to at least 0.6 s, past the half second,
        // so no third may start.
        p.clock += 0.3;
        return p.errors[p.tries++];
    };
    EXPECT_FALSE(windows_os::place_with_retries(
        slow, [&p] { return p.clock; },
        [&p](double s) {
            p.sleeps.push_back(s);
            p.clock += s;
        }));
    // The script still holds 98 errors here, so it is the time spent inside the tries that ends
    // the loop, not the sleeps alone.
    EXPECT_EQ(p.tries, 2u);
}

}  // namespace
}  // namespace vorlo::platform
