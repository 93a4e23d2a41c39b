// wificonfig.ini replaced by what a POSIX system can put in its place: a
// FIFO, a link to a device, a directory, a file beyond the size bound.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/temp_dir.hpp"
#include "uploader/wifi_config.hpp"

namespace vorlo::uploader {
namespace {

class WifiConfigPosix : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = vorlo::testing::make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

// What stands in the file's place and is no regular file is refused at once
// (a FIFO would otherwise hold the program in open() for ever).
TEST_F(WifiConfigPosix, NoRegularFileIsRefusedWithoutWaiting) {
    const auto path = dir_ / "wificonfig.ini";
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { std::filesystem::create_directory(path); }, "is a directory"},
        {[&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, "is not a regular file"},
        {[&] { std::filesystem::create_symlink("/dev/zero", path); }, "is not a regular file"},
        {[&] { std::ofstream(path) << std::string(2 << 20, ';'); }, "is longer than 1048576 bytes"},
    };
    for (const auto& [make, reason] : cases) {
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
