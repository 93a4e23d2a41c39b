#pragma once
// Temporary folders for tests on every system.
#include <filesystem>
#include <string>

namespace vorlo::testing {

// A fresh, empty folder under the system's temporary folder ($TMPDIR or /tmp on
// Linux, %TMP% on Windows); the caller removes it (remove_all). Throws
// std::runtime_error when no folder can be made.
std::string make_temp_dir();

// Writes `text` to `path` as it is (binary), replacing the file.
void write_file(const std::filesystem::path& path, const std::string& text);

// A fresh folder (make_temp_dir) removed with its contents when the object goes.
class TempDir {
  public:
    TempDir() : path_(make_temp_dir()) {}
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path() / name as a string.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace vorlo::testing
