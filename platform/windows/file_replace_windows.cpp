// Replacing a file whole on Windows: the content goes to a new file beside
// the target, written through to the disk, which then takes the target's
// place by ReplaceFileW (the target's attributes, security and streams stay)
// or, when there is no target yet, by MoveFileExW with write-through. A
// read-only target is not replaced: Windows refuses, and the user marked it so.
//
// A virus scanner that opens the fresh file or the target makes ReplaceFileW
// fail for a moment (a sharing violation, or "unable to remove replaced"):
// the placement is tried again for up to half a second
// (file_replace_windows.hpp).
//
// Wine's ReplaceFileW moves the new file into place without the old file's
// attributes (a hidden file comes back visible), so the attributes read before
// the swap are set again when they differ; on Windows they are already there.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/file_replace.hpp"
#include "platform/windows/file_handle.hpp"
#include "platform/windows/file_replace_windows.hpp"

namespace vorlo::platform {

namespace {

// Attributes that belong to the file's place rather than to its content.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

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
    FileHandle h(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.valid()) {
        FlushFileBuffers(h.get());
    }
}

// One try at putting `temp` in the place of `target`: 0 or the system error.
unsigned long place_once(const std::wstring& temp, const std::wstring& target) {
    const DWORD old_attributes = GetFileAttributesW(target.c_str());
    if (old_attributes == INVALID_FILE_ATTRIBUTES) {
        return MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0
                   ? 0
                   : GetLastError();
    }
    if ((old_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return ERROR_DIRECTORY;  // a folder is never replaced
    }
    if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr) == 0) {
        return GetLastError();
    }
    const DWORD now = GetFileAttributesW(target.c_str());
    const DWORD want = (now & ~kKeptAttributes) | (old_attributes & kKeptAttributes);
    if (now != INVALID_FILE_ATTRIBUTES && now != want) {
        SetFileAttributesW(target.c_str(), want);
    }
    flush_in_place(target);
    return 0;
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleep_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace

namespace windows_os {

bool replace_error_passes(unsigned long error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
           error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

bool place_with_retries(const std::function<unsigned long()>& place,
                        const std::function<double()>& now,
                        const std::function<void(double)>& sleep) {
    const double deadline = now() + kReplaceRetryWindow;
    double pause = 0.05;
    for (;;) {
        const unsigned long error = place();
        if (error == 0) {
            return true;
        }
        const double left = deadline - now();
        if (!replace_error_passes(error) || left <= 0) {
            return false;
        }
        sleep(std::min(pause, left));
        pause += 0.05;
    }
}

}  // namespace windows_os

bool replace_file(const std::filesystem::path& path, std::string_view content) {
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(L".");
    const std::wstring target = path.wstring();
    std::wstring temp;
    FileHandle file(create_temp(folder, path.filename().wstring(), temp));
    if (!file.valid()) {
        return false;
    }
    const bool written = write_all(file.get(), content) && FlushFileBuffers(file.get()) != 0;
    const bool closed = file.close();
    if (!written || !closed) {
        DeleteFileW(temp.c_str());
        return false;
    }

    const bool placed = windows_os::place_with_retries([&] { return place_once(temp, target); },
                                                       steady_seconds, sleep_seconds);
    if (!placed) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace vorlo::platform
