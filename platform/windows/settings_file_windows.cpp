#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/settings_file.hpp"
#include "platform/windows/file_handle.hpp"

namespace vorlo::platform {

namespace {

// The system's text for `error` in UTF-8, without its closing period and line end.
std::string reason_of(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length),
                                                nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            text.resize(static_cast<std::size_t>(bytes));
            ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), bytes,
                                  nullptr, nullptr);
        }
    }
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, so it is released here
    // with LocalFree even when the conversion gave nothing.
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    // System messages end like "Access is denied.\r\n"; the loop strips that whole tail, so the
    // reason can stand inside a longer sentence.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    if (text.empty()) {
        text = "system error " + std::to_string(error);
    }
    return text;
}

SettingsFile unusable(std::string reason) {
    SettingsFile file;
    file.status = SettingsFile::Status::Unusable;
    file.reason = std::move(reason);
    return file;
}

// A missing parent folder gives ERROR_PATH_NOT_FOUND, so it counts as a missing file too.
bool missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

SettingsFile read_settings_file(const std::filesystem::path& path, std::size_t limit) {
    // Sharing for reading and writing: an editor holding the file open does not
    // make it unreadable. FILE_FLAG_BACKUP_SEMANTICS lets a directory open, so
    // that it is reported as one instead of as "access denied".
    const FileHandle h(::CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (missing(error)) {
            return {};
        }
        return unusable(reason_of(error));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h.get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return unusable("is a directory");
    }
    // A pipe, a console or a port in place of the file is refused before any read.
    if (::GetFileType(h.get()) != FILE_TYPE_DISK) {
        return unusable("is not a regular file");
    }
    SettingsFile file;
    file.status = SettingsFile::Status::Read;
    const std::size_t want = limit + 1;
    file.text.resize(std::min<std::size_t>(want, 64 * 1024));
    std::size_t have = 0;
    while (have < want) {
        if (have == file.text.size()) {
            file.text.resize(std::min(want, file.text.size() * 2));
        }
        const DWORD ask =
            static_cast<DWORD>(std::min<std::size_t>(file.text.size() - have, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(h.get(), file.text.data() + have, ask, &got, nullptr)) {
            return unusable(reason_of(::GetLastError()));
        }
        if (got == 0) {
            break;
        }
        have += got;
    }
    if (have > limit) {
        file.cut = true;
        file.reason = "is longer than " + std::to_string(limit) + " bytes";
        have = limit;
    }
    file.text.resize(have);
    return file;
}

bool settings_file_read_only(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return true;
    }
    // An access list that denies writing says the same. Opening for writing
    // with OPEN_EXISTING changes nothing in the file.
    const FileHandle h(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return h.get() == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace vorlo::platform
