#pragma once
// Reading the small settings files of the working directory (clientconfig.ini,
// display_mode.txt, custom_port.txt, timezone.txt, wificonfig.ini) without
// ever waiting: anything that is not a regular file is refused, where the
// system allows before it is opened (a FIFO in place of a settings file would
// otherwise hold start-up in open() for ever, and opening a serial device can
// reset the board behind it), the file is opened without blocking, and at
// most a bounded number of bytes is read.
#include <cstddef>
#include <filesystem>
#include <string>

namespace vorlo::platform {

// Far beyond any real settings file.
inline constexpr std::size_t settings_file_limit = 1024 * 1024;

struct SettingsFile {
    enum class Status {
        Read,      // `text` holds the file's bytes (the first `limit` bytes when `cut`)
        Missing,   // no such file: the caller keeps its defaults, silently
        Unusable,  // exists but cannot be read; `reason` says why
    };
    Status status = Status::Missing;
    std::string text;
    bool cut = false;  // the file is longer than the limit; `text` holds its start
    // Why the file is Unusable or cut: "is a directory", "is not a regular
    // file", "is longer than 1048576 bytes", or the system's reason
    // ("Permission denied", ...).
    std::string reason;
};

// Reads `path` (a link is followed) up to `limit` bytes. Never throws, never
// blocks on the file's kind; the bytes are returned as they are in the file.
SettingsFile read_settings_file(const std::filesystem::path& path,
                                std::size_t limit = settings_file_limit);

// True when `path` (a link is followed) is an existing file that the user
// made read-only (no write permission for anyone, or none for this program),
// so that saving must leave it alone. False for a missing file.
bool settings_file_read_only(const std::filesystem::path& path);

}  // namespace vorlo::platform
