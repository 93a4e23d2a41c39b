// Settings files that exist but cannot be read, in the ways a POSIX system
// makes them: a FIFO, a link loop, a file without read permission; and
// saving through a link, keeping the file's mode.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/core/settings.hpp"
#include "common/console.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorlo::agent {
namespace {

namespace fs = std::filesystem;

class SettingsFilesPosix : public ::testing::Test {
  protected:
    void SetUp() override { dir = testing::make_temp_dir(); }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
    }
    // Runs `f` and returns the console lines it printed.
    template <class F>
    std::vector<std::string> lines_of(F f) {
        std::vector<std::string> lines;
        ConsoleCapture capture([&](std::string_view l) { lines.emplace_back(l); });
        f();
        return lines;
    }

    std::string read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir;
};

// A settings file that exists but cannot be read is said on the console like
// a bad clientconfig.ini; the values in force stay. A FIFO is refused at once
// instead of holding start-up.
TEST_F(SettingsFilesPosix, UnreadableFilesAreReportedAndKeepTheValuesInForce) {
    struct Kind {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    const std::vector<Kind> kinds = {
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, "is a directory"},
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "is not a regular file"},
        {"link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
         "Too many levels of symbolic links"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        for (const char* name :
             {"clientconfig.ini", "display_mode.txt", "custom_port.txt", "timezone.txt"}) {
            SCOPED_TRACE(name);
            fs::remove_all(dir);
            fs::create_directory(dir);
            kind.make(dir / name);
            AgentConfig config;
            config.custom_comm = "COM7";
            DisplayState display;
            std::vector<std::string> lines;
            const std::string error =
                "An error occurred: " + (dir / name).string() + ": cannot read: " + kind.reason;
            if (std::string(name) == "clientconfig.ini") {
                lines = lines_of([&] { read_clientconfig(config, dir); });
                EXPECT_EQ(lines, std::vector<std::string>{error});
            } else if (std::string(name) == "display_mode.txt") {
                lines = lines_of([&] { read_display_mode(display, dir); });
                EXPECT_EQ(lines, (std::vector<std::string>{error, "Current Mode : 1,1"}));
            } else if (std::string(name) == "custom_port.txt") {
                lines = lines_of([&] { read_custom_port(config, dir); });
                EXPECT_EQ(lines, std::vector<std::string>{error});
            } else {
                lines = lines_of([&] { read_timezone(config, dir); });
                EXPECT_EQ(lines, std::vector<std::string>{error});
            }
            EXPECT_EQ(config.model, 3);
            EXPECT_EQ(config.custom_comm, "COM7");
            EXPECT_EQ(config.mytimezone, 7);
            EXPECT_EQ(display_mode_line(display), "1-1-1-1");
        }
    }
}

TEST_F(SettingsFilesPosix, AnUnreadableFileSaysWhyAlsoForTheNonRootUser) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads a file without read permission; the directory, FIFO and "
                        "link-loop cases cover the unreadable files for root";
    }
    write("timezone.txt", "3");
    fs::permissions(dir / "timezone.txt", fs::perms::owner_write);
    AgentConfig config;
    EXPECT_EQ(lines_of([&] { read_timezone(config, dir); }),
              std::vector<std::string>{"An error occurred: " + (dir / "timezone.txt").string() +
                                       ": cannot read: Permission denied"});
    EXPECT_EQ(config.mytimezone, 7);
}

// Saving writes through a link to its target and keeps the file's mode; a
// file the user made read-only is left alone, and that is said once.
TEST_F(SettingsFilesPosix, UpdateFileKeepsLinksModesAndReadOnlyFiles) {
    DisplayState display;
    display.currentdisplaymode = 8;
    fs::create_directory(dir / "store");
    write("store/modes", "1-1-1-1");
    fs::permissions(dir / "store/modes", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("store/modes", dir / "display_mode.txt");
    EXPECT_TRUE(lines_of([&] { updateFile(display, dir); }).empty());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "display_mode.txt")));
    EXPECT_EQ(read("store/modes"), "8-1-1-1");
    EXPECT_EQ(fs::status(dir / "store/modes").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    fs::permissions(dir / "store/modes", fs::perms::owner_read | fs::perms::group_read);
    display.currentdisplaymode = 9;
    const std::string told =
        (dir / "display_mode.txt").string() + " is read-only; display choices are not saved";
    EXPECT_EQ(lines_of([&] { updateFile(display, dir); }), std::vector<std::string>{told});
    EXPECT_TRUE(lines_of([&] { updateFile(display, dir); }).empty());  // said once
    EXPECT_EQ(read("store/modes"), "8-1-1-1");
}

}  // namespace
}  // namespace vorlo::agent
