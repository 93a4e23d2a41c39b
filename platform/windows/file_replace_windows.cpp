// Replacing a file whole on Windows: the content goes to a new file beside
// the target, written through to the disk, which then takes the target's
// place by ReplaceFileW (the target's attributes, security and streams stay)
// or, when there is no target yet, by MoveFileExW with write-through. A
// read-only target is not replaced: Windows refuses, and the user marked it so.
//
// Wine's ReplaceFileW moves the new file into place without the old file's
// attributes (a hidden file comes back visible), so the attributes read before
// the swap are set again when they differ; on Windows they are already there.
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/file_replace.hpp"

namespace vorlo::platform {

namespace {

// Attributes that belong to the file's place rather than to its content.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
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

bool write_all(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        const DWORD chunk =
            content.size() > 0x10000000 ? 0x10000000UL : static_cast<DWORD>(content.size());
        DWORD written = 0;
        if (!WriteFile(file, content.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        content.remove_prefix(written);
    }
    return true;
}

// A fresh file in `folder` named after the target, created exclusively.
HANDLE create_temp(const std::filesystem::path& folder, const std::wstring& target_name,
                   std::wstring& temp_path) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = L"." + target_name + L"." +
                                  std::to_wstring(GetCurrentProcessId()) + L"." +
                                  std::to_wstring(counter.fetch_add(1)) + L".tmp";
        temp_path = (folder / name).wstring();
        HANDLE h = CreateFileW(temp_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            return h;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// Makes the file's data and directory entry durable; a failure leaves a
// complete file and is not reported.
void flush_in_place(const std::wstring& path) {
    Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.valid()) {
        FlushFileBuffers(h.get());
    }
}

}  // namespace

bool replace_file(const std::filesystem::path& path, std::string_view content) {
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(L".");
    const std::wstring target = path.wstring();
    std::wstring temp;
    Handle file(create_temp(folder, path.filename().wstring(), temp));
    if (!file.valid()) {
        return false;
    }
    const bool written = write_all(file.get(), content) && FlushFileBuffers(file.get()) != 0;
    const bool closed = file.close();
    if (!written || !closed) {
        DeleteFileW(temp.c_str());
        return false;
    }

    const DWORD old_attributes = GetFileAttributesW(target.c_str());
    bool placed = false;
    if (old_attributes == INVALID_FILE_ATTRIBUTES) {
        placed = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    } else if ((old_attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        placed = ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
        if (placed) {
            const DWORD now = GetFileAttributesW(target.c_str());
            const DWORD want = (now & ~kKeptAttributes) | (old_attributes & kKeptAttributes);
            if (now != INVALID_FILE_ATTRIBUTES && now != want) {
                SetFileAttributesW(target.c_str(), want);
            }
            flush_in_place(target);
        }
    }
    if (!placed) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace vorlo::platform
