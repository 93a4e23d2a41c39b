/*
 * Appends lines to a file and keeps a running byte count, so the limit is checked without asking
 * the file system for each line. open() sets the handle and the count together, and rotate() calls
 * it again once the full file is moved aside.
 */
#include "agent/core/rotating_log.hpp"

#include <string>
#include <system_error>

namespace vorlo::agent {

RotatingLog::RotatingLog(std::filesystem::path path, std::uintmax_t limit)
    : path_(std::move(path)), limit_(limit) {
    std::error_code ignored;
    std::filesystem::create_directories(path_.parent_path(), ignored);
    open();
}

RotatingLog::~RotatingLog() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

std::filesystem::path RotatingLog::previous_path() const {
    std::filesystem::path previous = path_;
    previous += ".1";
    return previous;
}

void RotatingLog::open() {
    file_ = std::fopen(path_.string().c_str(), "ab");
    size_ = 0;
    if (file_ != nullptr) {
        // Append mode keeps earlier runs' lines, so the count starts at their size.
        std::error_code error;
        const auto existing = std::filesystem::file_size(path_, error);
        size_ = error ? 0 : existing;
    }
}

void RotatingLog::rotate() {
    std::fclose(file_);
    file_ = nullptr;
    // Removing first: a rename over an existing file fails on some systems.
    std::error_code ignored;
    std::filesystem::remove(previous_path(), ignored);
    std::filesystem::rename(path_, previous_path(), ignored);
    open();
}

void RotatingLog::write_line(std::string_view line) {
    if (file_ == nullptr) {
        return;
    }
    std::string out(line);
    // The line end counts too: with 1048570 bytes written and the default limit, a 5-character
    // line still fits at 1048576, while a 6-character one rotates first.
    out += '\n';
    // A line longer than the limit still goes whole into a fresh file.
    if (size_ > 0 && size_ + out.size() > limit_) {
        rotate();
        if (file_ == nullptr) {
            return;
        }
    }
    const std::size_t written = std::fwrite(out.data(), 1, out.size(), file_);
    std::fflush(file_);
    size_ += written;
}

}  // namespace vorlo::agent
