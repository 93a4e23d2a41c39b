#pragma once
// The settings frame ("!/") that carries the Wi-Fi credentials and the clock
// and slideshow settings to the device.
#include <string>

namespace vorlo::uploader {

// The values of wificonfig.ini, each as the INI reader yields it (no check,
// no conversion, no cut).
struct WifiSettings {
    std::string ssid;                 // [wifi] ssid
    std::string password;             // [wifi] password
    std::string clock_waittime;       // [clock_delay] clock_waittime
    std::string slideshow_rotation;   // [clock_delay] slideshow_rotation
    std::string timezone;             // [clock_delay] timezone
    std::string random_image;         // [clock_delay] random_image
    std::string clock_color;          // [clock_delay] clock_color
    std::string default_idle_screen;  // [crypto] default_idle_screen
};

// Field widths in characters. Every field is right-padded to its width and
// never cut: a longer value widens its field and moves the later ones.
inline constexpr std::size_t kCredentialWidth = 40;  // ssid or password with "=="

// The frame `wifidata`: "!/", ssid+"==" (40), "#", password+"==" (40),
// clock_waittime (3), slideshow_rotation (3), timezone (5),
// default_idle_screen (3), random_image (3), clock_color (2), "@".
// 103 characters when every value fits; sent as UTF-8.
std::string wifidata(const WifiSettings& settings);

// The same frame for the console: every character of the password field (the
// password, its "==" and its pad) shown as "*".
std::string masked_wifidata(const WifiSettings& settings);

}  // namespace vorlo::uploader
