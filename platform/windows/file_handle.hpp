#pragma once
// A Windows handle from CreateFileW (INVALID_HANDLE_VALUE when the open
// failed), closed when it goes.
#include <windows.h>

namespace vorlo::platform {

class FileHandle {
  public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    // Closes it now; false when CloseHandle fails (a write-through file's
    // data may then not have reached the disk).
    bool close() {
        if (!valid()) {
            return true;
        }
        const bool ok = CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

  private:
    HANDLE h_;
};

}  // namespace vorlo::platform
