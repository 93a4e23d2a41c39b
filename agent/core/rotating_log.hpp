#pragma once
// The agent's console lines in a file, for when standard output leads
// nowhere. The file is bounded: before a line would take it past the limit it
// becomes "<name>.1" (replacing the previous one) and a new file starts, so at
// most two files of about the limit each exist. Lines are written whole and
// flushed one by one; a write that fails is dropped.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace vorlo::agent {

inline constexpr std::uintmax_t kLogLimitBytes = 1024 * 1024;

class RotatingLog {
  public:
    // Creates the folder of `path` when missing and appends to the file.
    explicit RotatingLog(std::filesystem::path path, std::uintmax_t limit = kLogLimitBytes);
    ~RotatingLog();
    RotatingLog(const RotatingLog&) = delete;
    RotatingLog& operator=(const RotatingLog&) = delete;

    // False when the file could not be opened; lines are then dropped.
    bool is_open() const { return file_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path previous_path() const;

    // Appends `line` and a line end. Not thread-safe: callers serialise.
    void write_line(std::string_view line);

  private:
    void open();
    void rotate();

    std::filesystem::path path_;
    std::uintmax_t limit_;
    std::FILE* file_ = nullptr;
    std::uintmax_t size_ = 0;
};

}  // namespace vorlo::agent
