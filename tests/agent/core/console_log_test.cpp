/*
 * Checks that a log is appended line by line, moves its content to one previous file when the next
 * line would pass the byte limit, and drops lines when its folder cannot be made; the last test
 * checks the note under tray titles. The log tests compare whole file contents inside a scratch
 * folder, so lost, split or doubled bytes show. The tray test sends calls through the wrapper into
 * a fake that records them.
 */
#include "agent/core/rotating_log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "agent/core/noted_tray.hpp"
#include "fake_tray.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorlo::agent {
namespace {

// Binary mode keeps line ends as written, so the byte sums in the tests hold on every platform. A
// file that cannot be opened reads as an empty string.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RotatingLogTest : public ::testing::Test {
  protected:
    vorlo::testing::TempDir scratch_;
    // Initialised from scratch_, so it must stay declared after it.
    const std::filesystem::path dir_ = scratch_.path();
};

TEST_F(RotatingLogTest, CreatesTheFolderAndAppendsWholeLines) {
    const auto path = dir_ / "state" / "vorlo" / "traylink.log";
    {
        // The inner block closes this log before the same path is opened again below, which shows
        // that reopening appends instead of truncating.
        RotatingLog log(path);
        ASSERT_TRUE(log.is_open());
        log.write_line("first");
        log.write_line("second");
        // Flushed line by line: readable while the log is open.
        EXPECT_EQ(read(path), "first\nsecond\n");
    }
    RotatingLog again(path);
    again.write_line("third");
    EXPECT_EQ(read(path), "first\nsecond\nthird\n");
}

TEST_F(RotatingLogTest, RotatesBeforeALineWouldPassTheLimitKeepingOnePreviousFile) {
    const auto path = dir_ / "traylink.log";
    RotatingLog log(path, 10);
    log.write_line("aaaa");  // 5 bytes
    log.write_line("bbbb");  // 10 bytes: at the limit, not past it
    EXPECT_EQ(read(path), "aaaa\nbbbb\n");
    log.write_line("cc");  // would pass: rotates
    EXPECT_EQ(read(path), "cc\n");
    EXPECT_EQ(read(log.previous_path()), "aaaa\nbbbb\n");
    log.write_line("dddddd");  // 3 + 7 = 10: stays
    log.write_line("e");       // rotates again; the oldest lines are gone
    EXPECT_EQ(read(path), "e\n");
    EXPECT_EQ(read(log.previous_path()), "cc\ndddddd\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "traylink.log.2"));
}

TEST_F(RotatingLogTest, CountsWhatTheFileAlreadyHolds) {
    const auto path = dir_ / "traylink.log";
    std::ofstream(path, std::ios::binary) << "12345678\n";  // 9 bytes from an earlier run
    RotatingLog log(path, 10);
    log.write_line("x");  // 9 + 2 = 11: rotates first
    EXPECT_EQ(read(path), "x\n");
    EXPECT_EQ(read(log.previous_path()), "12345678\n");
}

TEST_F(RotatingLogTest, ALineLongerThanTheLimitIsWrittenWholeIntoAFreshFile) {
    const auto path = dir_ / "traylink.log";
    // "ab" takes 3 bytes with its line end, and the long line takes 10. It rotates first, then
    // goes in whole although 10 is past the limit of 4.
    RotatingLog log(path, 4);
    log.write_line("ab");
    log.write_line("long line");
    EXPECT_EQ(read(path), "long line\n");
    log.write_line("c");
    EXPECT_EQ(read(path), "c\n");
    EXPECT_EQ(read(log.previous_path()), "long line\n");
}

TEST_F(RotatingLogTest, AFolderThatCannotBeMadeDropsTheLines) {
    // A regular file stands where the log needs a folder, so creating that folder fails.
    std::ofstream(dir_ / "file") << "not a folder";
    RotatingLog log(dir_ / "file" / "traylink.log");
    EXPECT_FALSE(log.is_open());
    log.write_line("dropped");
}

TEST(NotedTray, EveryTitleKeepsTheNoteOnItsSecondLine) {
    // An empty note adds no line break either.
    EXPECT_EQ(noted_title("Vorlo", ""), "Vorlo");
    FakeTray tray;
    NotedTray noted(tray, "Log: /l/traylink.log");
    noted.set_title("Searching for USB Vorlo");
    noted.set_title("Found USB Vorlo COM3");
    noted.request_menu_refresh();
    EXPECT_EQ(tray.titles,
              (std::vector<std::string>{"Searching for USB Vorlo\nLog: /l/traylink.log",
                                        "Found USB Vorlo COM3\nLog: /l/traylink.log"}));
    EXPECT_EQ(tray.refreshes, 1);
}

}  // namespace
}  // namespace vorlo::agent
