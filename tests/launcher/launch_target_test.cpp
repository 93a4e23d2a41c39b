/*
 * These tests pin down how a requested name becomes a launch description, how that description's
 * program is located on disk, and what text appears when its required file is absent. Lookups
 * return an optional-like result, so tests assert it before dereferencing. The path test builds a
 * throwaway directory tree; the others touch no files.
 */
#include "launcher/launch_target.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace vorlo::launcher {
namespace {

TEST(LaunchTarget, OnlyTheTwoPrograms) {
    const auto agent = launch_target("traylink");
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->program, "traylink");
    EXPECT_EQ(agent->required_file, "");
    EXPECT_EQ(agent->display_name, "Vorlo Link");
    const auto uploader = launch_target("cfgpush");
    ASSERT_TRUE(uploader);
    EXPECT_EQ(uploader->required_file, "wificonfig.ini");
    EXPECT_EQ(uploader->display_name, "Vorlo Settings Upload");
    // Matching is exact and case-sensitive: a full path or a capital letter yields no target.
    for (const char* other : {"", "vorlo-sim", "Traylink", "/usr/bin/traylink", "sh"}) {
        EXPECT_FALSE(launch_target(other)) << other;
    }
}

TEST(LaunchTarget, TheReportRunsTraylinkWithItsOptionAndShowsTheFile) {
    const auto report = launch_target("report");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->program, "traylink");
    EXPECT_EQ(report->argument, "--report");
    EXPECT_EQ(report->output_file, "vorlo-report.txt");
    EXPECT_EQ(report->display_name, "Vorlo Diagnostics");
    // Both names share one program, so the argument tells them apart.
    EXPECT_EQ(launch_target("traylink")->argument, "");
}

TEST(LaunchTarget, ProgramBesideTheLauncherElseInTheInstallationsBinFolder) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vorlo-launch-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so pattern must be writable.
    const std::filesystem::path root = mkdtemp(pattern.data());
    std::filesystem::create_directories(root / "build" / "bin");
    // An empty file without execute permission suffices; the temporary stream closes before the
    // lookup runs.
    std::ofstream(root / "build" / "bin" / "traylink") << "";
    EXPECT_EQ(program_path(root / "build" / "bin" / "vorlo-launch", "traylink"),
              root / "build" / "bin" / "traylink");
    // Nothing exists under usr, so this fallback comes from the path alone: usr/lib/vorlo leads to
    // usr/bin.
    EXPECT_EQ(program_path(root / "usr" / "lib" / "vorlo" / "vorlo-launch", "cfgpush"),
              root / "usr" / "bin" / "cfgpush");
    std::filesystem::remove_all(root);
}

TEST(LaunchTarget, MissingFileTextNamesTheFileWhereItIsExpected) {
    const std::string text =
        missing_file_text(*launch_target("cfgpush"), "/home/u/.config/vorlo/wificonfig.ini");
    // The surrounding newlines require the path to stand on its own line.
    EXPECT_NE(text.find("\n/home/u/.config/vorlo/wificonfig.ini\n"), std::string::npos) << text;
    EXPECT_NE(text.find("does not exist"), std::string::npos) << text;
    EXPECT_NE(text.find("Vorlo Settings Upload"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorlo::launcher
