#pragma once
// Reads the upload's settings from wificonfig.ini.
#include <filesystem>
#include <stdexcept>

#include "uploader/settings_frame.hpp"

namespace vorlo::uploader {

inline constexpr const char* kWifiConfigFile = "wificonfig.ini";

// Why the settings could not be read; what() names the file and the section,
// key or line at fault.
class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads every value the settings frame needs. A missing file, a missing
// section or key, or anything the INI reader rejects is a SettingsError.
WifiSettings read_wifi_settings(const std::filesystem::path& path);

}  // namespace vorlo::uploader
