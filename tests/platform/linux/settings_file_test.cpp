// Reading settings files without blocking, and saving them through links
// with their permissions kept.
#include "platform/settings_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_replace.hpp"
#include "tests/support/process.hpp"

namespace vorlo::platform {
namespace {

namespace fs = std::filesystem;
using Status = SettingsFile::Status;

// The fixture gives each test a new folder and removes it afterwards with all it holds, so tests
// may reuse names such as fifo or folder without meeting each other's files.
class SettingsFileFixture : public ::testing::Test {
  protected:
    void SetUp() override { dir = vorlo::testing::make_temp_dir(); }
    void TearDown() override { fs::remove_all(dir); }

    // The stream is a temporary that ends with its statement, so the content is flushed and closed
    // before chmod runs. That order lets a file get a mode such as 0444 or 0200, and setting it
    // explicitly keeps the umask out of the result. A name with a folder in it, such as
    // sub/deep.txt, needs that folder to exist first.
    fs::path write(const std::string& name, const std::string& content, mode_t mode = 0644) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        ::chmod(path.c_str(), mode);
        return path;
    }
    // Follows links and returns the bytes unchanged. A file that cannot be opened gives an empty
    // string, which differs from the contents the tests look for.
    std::string content(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // stat follows links, so the mode is that of the final target. The mask drops the file type
    // bits: 0100640 for a regular file becomes 0640.
    static mode_t mode_of(const fs::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    fs::path dir;
};

// Reads `path` on another thread. Should the read block (a FIFO opened for
// reading waits for a writer), a writer is opened so that the test ends with
// a failure instead of hanging.
SettingsFile read_unblocked(const fs::path& path, std::size_t limit = settings_file_limit) {
    // The async policy forces a real thread; a deferred task would never become ready in wait_for.
    // The lambda may hold references to the parameters because both ways out call get() before
    // returning.
    auto result = std::async(std::launch::async, [&] { return read_settings_file(path, limit); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "reading " << path << " blocked";
        // A write-only open of a FIFO with O_NONBLOCK succeeds when a reader is waiting and lets
        // that reader's open go on. Without a reader it fails instead of blocking this thread as
        // well, hence the check of fd below.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        const SettingsFile file = result.get();
        if (fd >= 0) {
            ::close(fd);
        }
        return file;
    }
    return result.get();
}

TEST_F(SettingsFileFixture, ReadsRegularFilesAndRefusesEverythingElseAtOnce) {
    write("plain.ini", "[client]\nmodel = 2\n");
    fs::create_symlink(dir / "plain.ini", dir / "link.ini");
    fs::create_directory(dir / "folder.ini");
    // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would wait
    // forever.
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0644), 0);
    fs::create_symlink("/dev/null", dir / "device.ini");
    // The link names itself, so resolving it fails with ELOOP, whose system message is the reason
    // expected below.
    fs::create_symlink("loop.ini", dir / "loop.ini");
    fs::create_symlink(dir / "nowhere", dir / "dangling.ini");

    // The last field is compared with the reason for Unusable rows and with the text for the
    // others, so a Missing row also demands that the text is empty.
    struct Case {
        const char* name;
        Status status;
        std::string text_or_reason;
    };
    const Case cases[] = {
        {"plain.ini", Status::Read, "[client]\nmodel = 2\n"},
        {"link.ini", Status::Read, "[client]\nmodel = 2\n"},
        {"absent.ini", Status::Missing, ""},
        {"dangling.ini", Status::Missing, ""},
        {"folder.ini", Status::Unusable, "is a directory"},
        {"fifo.ini", Status::Unusable, "is not a regular file"},
        {"device.ini", Status::Unusable, "is not a regular file"},
        {"loop.ini", Status::Unusable, "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsFile file = read_unblocked(dir / c.name);
        EXPECT_EQ(file.status, c.status);
        EXPECT_FALSE(file.cut);
        EXPECT_EQ(c.status == Status::Unusable ? file.reason : file.text, c.text_or_reason);
    }
}

TEST_F(SettingsFileFixture, AFileWithoutReadPermissionIsUnusable) {
    // Root passes the permission check on reading, so the file below would be read and the test
    // would fail for no fault of the reader.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads a file without read permission; the directory, FIFO and "
                        "link-loop rows cover the unreadable cases for root";
    }
    const fs::path path = write("secret.ini", "x", 0200);
    const SettingsFile file = read_settings_file(path);
    EXPECT_EQ(file.status, Status::Unusable);
    EXPECT_EQ(file.reason, "Permission denied");
}

TEST_F(SettingsFileFixture, ReadingStopsAtTheLimit) {
    const std::string big(200 * 1024, 'x');
    const fs::path path = write("big.txt", big);
    // The file has 204800 bytes and the limit is 102400: the first half comes back with status
    // Read, and the cut is told by the flag and the reason, not by the status.
    const SettingsFile cut = read_settings_file(path, 100 * 1024);
    EXPECT_EQ(cut.status, Status::Read);
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(cut.text, big.substr(0, 100 * 1024));
    // The number is the limit, 100 * 1024, and not the size of the file.
    EXPECT_EQ(cut.reason, "is longer than 102400 bytes");

    // A file exactly as long as the limit is complete. This pins the boundary: only a byte beyond
    // the limit makes a cut.
    const SettingsFile exact = read_settings_file(path, big.size());
    EXPECT_FALSE(exact.cut);
    EXPECT_EQ(exact.text, big);

    EXPECT_TRUE(read_settings_file(write("empty.txt", "")).text.empty());
}

TEST_F(SettingsFileFixture, ReadOnlyIsTheAbsenceOfWritePermission) {
    write("rw.txt", "1", 0644);
    write("owner.txt", "1", 0600);
    write("ro.txt", "1", 0444);
    // The link must report what its target allows. The absent file and the folder in the table
    // count as not read-only, so false does not mean that a file is there to write.
    fs::create_symlink(dir / "ro.txt", dir / "ro-link.txt");
    fs::create_directory(dir / "folder.txt");
    const std::pair<const char*, bool> cases[] = {
        {"rw.txt", false},     {"owner.txt", false},  {"ro.txt", true},
        {"ro-link.txt", true}, {"absent.txt", false}, {"folder.txt", false},
    };
    for (const auto& [name, read_only] : cases) {
        EXPECT_EQ(settings_file_read_only(dir / name), read_only) << name;
    }
}

TEST_F(SettingsFileFixture, ReplacingKeepsLinksAndPermissions) {
    // The path given to replace_file and the file that must receive the content are kept apart,
    // because they differ when the path is a link.
    struct Case {
        const char* what;
        std::function<fs::path()> make;  // returns the path to save to
        bool saved;
        const char* file;  // where the content must be found afterwards
        mode_t mode;       // its mode afterwards
    };
    const Case cases[] = {
        {"new file", [&] { return dir / "new.txt"; }, true, "new.txt", 0644},
        {"owner-only file", [&] { return write("private.txt", "old", 0600); }, true, "private.txt",
         0600},
        {"group-readable file", [&] { return write("group.txt", "old", 0640); }, true, "group.txt",
         0640},
        {"link to a file",
         [&] {
             write("target.txt", "old", 0600);
             // The target is relative and must be resolved from the link's own folder, not from
             // the working directory of the test.
             fs::create_symlink("target.txt", dir / "via-link.txt");
             return dir / "via-link.txt";
         },
         true, "target.txt", 0600},
        {"link to a link in another folder",
         [&] {
             fs::create_directory(dir / "sub");
             write("sub/deep.txt", "old", 0640);
             fs::create_symlink("sub/deep.txt", dir / "hop.txt");
             // The chain runs from first.txt by an absolute path to hop.txt, then by a relative
             // one to sub/deep.txt. The content must land in that last file, which keeps its 0640.
             fs::create_symlink(dir / "hop.txt", dir / "first.txt");
             return dir / "first.txt";
         },
         true, "sub/deep.txt", 0640},
        {"dangling link",
         [&] {
             // The target does not exist yet: saving must create later.txt with a new file's 0644
             // and leave the link pointing to it.
             fs::create_symlink("later.txt", dir / "dangling.txt");
             return dir / "dangling.txt";
         },
         true, "later.txt", 0644},
        {"read-only file", [&] { return write("frozen.txt", "old", 0444); }, false, "frozen.txt",
         0444},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The files of a row are made only here, just before its save. The checks after the loop
        // rely on the links that these calls leave in the folder.
        const fs::path path = c.make();
        EXPECT_EQ(replace_file(path, "8-1-2-1"), c.saved);
        // A refused save must leave the old content whole, not merely return false.
        EXPECT_EQ(content(dir / c.file), c.saved ? "8-1-2-1" : "old");
        EXPECT_EQ(mode_of(dir / c.file), c.mode);
    }
    // Every link stays a link.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "via-link.txt")));
    // symlink_status looks at the link itself. Had a save replaced the first or the middle link of
    // the chain by a regular file, the content check alone could still miss where the link went.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "first.txt")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "hop.txt")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "dangling.txt")));
}

TEST_F(SettingsFileFixture, ReplacingRefusesWhatIsNoRegularFile) {
    ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0644), 0);
    fs::create_directory(dir / "folder.txt");
    fs::create_symlink("loop.txt", dir / "loop.txt");
    for (const char* name : {"fifo.txt", "folder.txt", "loop.txt"}) {
        // The type is read without following links, so the looping link can be examined too and
        // must still be a link after the refusal.
        const auto before = fs::symlink_status(dir / name).type();
        EXPECT_FALSE(replace_file(dir / name, "1-1-1-1")) << name;
        EXPECT_EQ(fs::symlink_status(dir / name).type(), before) << name;
    }
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    // Just the FIFO, the folder and the link made above may remain; a fourth entry would be a
    // leftover of a refused save.
    EXPECT_EQ(names.size(), 3u);
}

}  // namespace
}  // namespace vorlo::platform
