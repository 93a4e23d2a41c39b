// The custom port file as a named pipe: a Linux file kind that has no
// counterpart among Windows files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "tests/support/temp_dir.hpp"
#include "uploader/custom_port.hpp"

namespace vorlo::uploader {
namespace {

TEST(CustomPort, NamedPipeIsNotReadAndDiscoveryRuns) {
    testing::TempDir dir;
    const auto path = dir.path() / "custom_port.txt";
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    std::vector<std::string> lines;
    ConsoleCapture capture{[&](std::string_view l) { lines.emplace_back(l); }};
    EXPECT_EQ(read_custom_port(path), std::nullopt);
    EXPECT_EQ(lines, std::vector<std::string>{
                         path.string() +
                         ": cannot read: is not a regular file; using automatic discovery"});
}

}  // namespace
}  // namespace vorlo::uploader
