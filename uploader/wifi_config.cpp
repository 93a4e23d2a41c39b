/*
 * Loads the settings file, parses it as INI and copies eight required values into a WifiSettings,
 * with no defaults. An unreadable file, a parse error or a missing entry reaches the caller as a
 * SettingsError, so no half-filled result is returned.
 */
#include "uploader/wifi_config.hpp"

#include "common/ini.hpp"
#include "platform/settings_file.hpp"

namespace vorlo::uploader {

WifiSettings read_wifi_settings(const std::filesystem::path& path) {
    const std::string file = path.string();
    // Never waits on what stands in the file's place (a FIFO, a device).
    const auto text = platform::read_settings_file(path);
    if (text.status == platform::SettingsFile::Status::Missing) {
        throw SettingsError(file + ": file not found");
    }
    // A cut text is refused even when the status is not Unusable, since parsing part of a file
    // could miss keys or shorten a value.
    if (text.status == platform::SettingsFile::Status::Unusable || text.cut) {
        throw SettingsError(file + ": cannot read: " + text.reason);
    }
    try {
        const IniFile ini = IniFile::parse(text.text, file);
        auto value = [&](const std::string& section, const std::string& key) {
            if (!ini.has_section(section)) {
                throw SettingsError(file + ": section [" + section + "] is missing");
            }
            auto v = ini.get(section, key);
            if (!v) {
                throw SettingsError(file + ": key '" + key + "' is missing in section [" + section +
                                    "]");
            }
            return *v;
        };
        WifiSettings s;
        // Lookups run in this order and stop at the first gap: without [clock_delay], the error
        // names that section and [crypto] is not looked at.
        s.ssid = value("wifi", "ssid");
        s.password = value("wifi", "password");
        s.clock_waittime = value("clock_delay", "clock_waittime");
        s.slideshow_rotation = value("clock_delay", "slideshow_rotation");
        s.timezone = value("clock_delay", "timezone");
        s.random_image = value("clock_delay", "random_image");
        s.clock_color = value("clock_delay", "clock_color");
        s.default_idle_screen = value("crypto", "default_idle_screen");
        return s;
    } catch (const IniError& e) {
        throw SettingsError(e.what());
    }
}

}  // namespace vorlo::uploader
