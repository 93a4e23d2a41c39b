#pragma once
// Replacing a small file whole: the new content goes to a temporary file in
// the same folder, is flushed to disk, and is renamed over the old one, so a
// crash or a full disk leaves either the old or the new content, never an
// empty or half-written file.
//
// A symbolic link is written through: the file it leads to is replaced and the
// link stays. The new file keeps the old one's permissions (and owner, where
// the system allows); a new file is readable by everyone and writable by its
// owner. A file that is not writable (see settings_file_read_only) or is not a
// regular file is left alone.
#include <filesystem>
#include <string_view>

namespace vorlo::platform {

// True when `path` now holds exactly `content`. On failure the temporary file
// is removed and `path` is untouched.
bool replace_file(const std::filesystem::path& path, std::string_view content);

}  // namespace vorlo::platform
