#pragma once
// The fixed port name shared with the tray agent (custom_port.txt).
#include <filesystem>
#include <optional>
#include <string>

namespace vorlo::uploader {

inline constexpr const char* kCustomPortFile = "custom_port.txt";

// The port named by the file's first line, white space removed at both ends
// (possibly empty: automatic discovery); nullopt when the file does not exist.
// A file that cannot be read (a directory, a FIFO, no permission) or names no
// usable port (too long, control characters) is said on the console and gives
// nullopt too, so that discovery runs.
std::optional<std::string> read_custom_port(const std::filesystem::path& path);

}  // namespace vorlo::uploader
