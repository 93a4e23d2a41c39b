// Replacing a file on Windows keeps the target's attributes and never leaves
// a half-written or a temporary file behind.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/file_replace.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorlo::platform {
namespace {

namespace fs = std::filesystem;

std::string content_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

TEST(FileReplacement, CreatesAndReplacesKeepingTheTargetsAttributes) {
    testing::TempDir dir;
    const fs::path file = dir.path() / L"display_mode.txt";
    ASSERT_TRUE(replace_file(file, "3-1-0-0"));
    EXPECT_EQ(content_of(file), "3-1-0-0");

    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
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
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);

    fs::create_directory(dir.path() / "folder");
    EXPECT_FALSE(replace_file(dir.path() / "folder", "x"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
    EXPECT_FALSE(replace_file(dir.path() / "missing" / "x.txt", "x"));
    EXPECT_EQ(entries(dir.path()), 2u);
}

}  // namespace
}  // namespace vorlo::platform
