/*
 * Each test writes an INI text, or puts something else, at wificonfig.ini in a fresh temporary
 * directory, runs read_wifi_settings on that path and compares the result. Good texts are checked
 * value by value. Faulty ones are checked against the whole message of the SettingsError,
 * including file, section, key or line. The fixture's directory lives for one test, so no test
 * sees another's file.
 */
#include "uploader/wifi_config.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "tests/support/temp_dir.hpp"

namespace vorlo::uploader {
namespace {

const char* kGood =
    "[wifi]\n"
    "ssid = home net\n"
    "password = p#ss;w%%rd\n"
    "[clock_delay]\n"
    "clock_waittime = 10\n"
    "slideshow_rotation = 5\n"
    "timezone = 2\n"
    "random_image = 0\n"
    "clock_color = 3\n"
    "[crypto]\n"
    "default_idle_screen = 1\n";

class WifiConfig : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = vorlo::testing::make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path write(const std::string& text) {
        const auto path = dir_ / "wificonfig.ini";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path goes to the reader.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A text that is accepted yields "no error", which matches no expected message, so a missing
    // exception shows up as a plain mismatch.
    std::string error_of(const std::string& text) {
        try {
            read_wifi_settings(write(text));
        } catch (const SettingsError& e) {
            return e.what();
        }
        return "no error";
    }
    std::filesystem::path dir_;
};

TEST_F(WifiConfig, ReadsEveryValueAsTheIniReaderYieldsIt) {
    const WifiSettings s = read_wifi_settings(write(kGood));
    EXPECT_EQ(s.ssid, "home net");
    // "%%" in the file comes back as one "%", while "#" and ";" inside a value start no comment.
    EXPECT_EQ(s.password, "p#ss;w%rd");
    EXPECT_EQ(s.clock_waittime, "10");
    EXPECT_EQ(s.slideshow_rotation, "5");
    EXPECT_EQ(s.timezone, "2");
    EXPECT_EQ(s.random_image, "0");
    EXPECT_EQ(s.clock_color, "3");
    EXPECT_EQ(s.default_idle_screen, "1");
}

TEST_F(WifiConfig, DefaultAndReferencesServe) {
    const WifiSettings s = read_wifi_settings(
        write("[DEFAULT]\nclock_color = 7\nbase = net\n[wifi]\nssid = %(base)s-2\npassword = x\n"
              "[clock_delay]\nclock_waittime = 1\nslideshow_rotation = 2\ntimezone = 3\n"
              "random_image = 4\n[crypto]\ndefault_idle_screen = 5\n"));
    EXPECT_EQ(s.ssid, "net-2");
    // [clock_delay] has no clock_color here, so the 7 comes from [DEFAULT].
    EXPECT_EQ(s.clock_color, "7");
}

TEST_F(WifiConfig, FaultsNameFileAndSectionKeyOrLine) {
    const std::string file = (dir_ / "wificonfig.ini").string();
    std::string no_crypto = kGood;
    no_crypto.erase(no_crypto.find("[crypto]"));
    std::string no_color = kGood;
    // 16 is the length of "clock_color = 3" with its line end; a changed value in kGood may need
    // another count.
    no_color.erase(no_color.find("clock_color"), 16);
    std::string bad_pct = kGood;
    bad_pct.replace(bad_pct.find("%%"), 2, "%");
    std::string twice = kGood;
    twice += "[wifi]\n";
    const std::pair<std::string, std::string> cases[] = {
        {no_crypto, file + ": section [crypto] is missing"},
        {no_color, file + ": key 'clock_color' is missing in section [clock_delay]"},
        {bad_pct, file + ", line 3: key 'password' in section [wifi]: a \"%\" must be written "
                         "\"%%\" or \"%(name)s\""},
        {twice, file + ", line 12: section [wifi] given twice"},
        {"ssid = x\n", file + ", line 1: key 'ssid' before any section header"},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(error_of(text), message);
    }
}

TEST_F(WifiConfig, MissingFileIsNamed) {
    try {
        read_wifi_settings(dir_ / "wificonfig.ini");
        FAIL() << "no error";
    } catch (const SettingsError& e) {
        EXPECT_EQ(std::string(e.what()), (dir_ / "wificonfig.ini").string() + ": file not found");
    }
}

// What stands in the file's place and is no regular file is refused at once
// (a FIFO would otherwise hold the program in open() for ever).
TEST_F(WifiConfig, NoRegularFileIsRefusedWithoutWaiting) {
    const auto path = dir_ / "wificonfig.ini";
    // A failed ASSERT_EQ leaves only its lambda, not the test. The last case writes 2 << 20 =
    // 2097152 bytes, twice the bound.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { std::filesystem::create_directory(path); }, "is a directory"},
        {[&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, "is not a regular file"},
        {[&] { std::filesystem::create_symlink("/dev/zero", path); }, "is not a regular file"},
        {[&] { std::ofstream(path) << std::string(2 << 20, ';'); }, "is longer than 1048576 bytes"},
    };
    for (const auto& [make, reason] : cases) {
        // Clears what the previous case left; for the link this removes the link itself, not
        // /dev/zero.
        std::filesystem::remove_all(path);
        make();
        try {
            read_wifi_settings(path);
            ADD_FAILURE() << "no error for " << reason;
        } catch (const SettingsError& e) {
            EXPECT_EQ(std::string(e.what()), path.string() + ": cannot read: " + reason);
        }
    }
}

}  // namespace
}  // namespace vorlo::uploader
