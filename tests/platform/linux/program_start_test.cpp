// Running a program in a folder and waiting for it (the desktop launcher's report).
#include "platform/program_start.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace vorlo::platform {
namespace {

TEST(RunAndWait, RunsInTheFolderWithTheArgumentsAndGivesTheStatus) {
    const std::string dir = testing::make_temp_dir();
    std::string error;
    // For sh -c the argument after the script becomes $0. "x y" arriving whole shows that
    // arguments are not split at spaces, and the relative file names show where the program ran.
    EXPECT_EQ(
        run_and_wait("/bin/sh", {"-c", "pwd > where.txt; echo \"$0\" > arg.txt; exit 3", "x y"},
                     dir, error),
        3)
        << error;
    std::string where;
    std::getline(std::ifstream(dir + "/where.txt"), where);
    // The shell may print the resolved path, so the folder is resolved as well in case the
    // temporary directory is reached through a link.
    EXPECT_EQ(std::filesystem::path(where), std::filesystem::canonical(dir));
    std::string arg;
    std::getline(std::ifstream(dir + "/arg.txt"), arg);
    EXPECT_EQ(arg, "x y");

    // A failed start and a death by signal both give -1, so only the error text tells them apart.
    EXPECT_EQ(run_and_wait("/no/such/program", {}, dir, error), -1);
    EXPECT_NE(error.find("could not be started"), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(run_and_wait("/bin/sh", {"-c", "kill -9 $$"}, dir, error), -1);
    EXPECT_NE(error.find("ended abnormally"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorlo::platform
