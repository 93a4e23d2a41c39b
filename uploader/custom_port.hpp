#pragma once
// The fixed port name shared with the tray agent (custom_port.txt).
#include <filesystem>
#include <optional>
#include <string>

namespace vorlo::uploader {

inline constexpr const char* kCustomPortFile = "custom_port.txt";

// The first line of the file with white space removed at both ends (possibly
// empty); nullopt when the file does not exist or cannot be read.
std::optional<std::string> read_custom_port(const std::filesystem::path& path);

}  // namespace vorlo::uploader
