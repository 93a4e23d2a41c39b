#pragma once
// A file that is read again and again, such as a procfs counter file: opened
// once, and re-read from offset 0 into a buffer that is kept between reads.
#include <string>
#include <string_view>

namespace vorlo::platform::linux_os {

class ProcFile {
  public:
    // Throws std::system_error when the file cannot be opened.
    explicit ProcFile(const std::string& path);
    ~ProcFile();
    ProcFile(const ProcFile&) = delete;
    ProcFile& operator=(const ProcFile&) = delete;

    // The whole current content; valid until the next read. One pread when
    // the content fits the kept buffer (a short read ends the file). Throws
    // std::system_error when reading fails.
    std::string_view read();

  private:
    std::string path_;
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace vorlo::platform::linux_os
