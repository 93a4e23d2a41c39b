/*
 * Builds the settings frame as one string of fields in a fixed order. Both public functions go
 * through frame_with_password_field and differ only in the password text they pass, so the console
 * line keeps the layout of the frame that is sent.
 */
#include "uploader/settings_frame.hpp"

#include "common/protocol.hpp"
#include "common/text.hpp"

namespace vorlo::uploader {

namespace {

std::string credential_field(const std::string& value) {
    // "home" becomes "home==" and 34 spaces.
    return space_pad_str(value + "==", kCredentialWidth);
}

std::string frame_with_password_field(const WifiSettings& s, const std::string& password_field) {
    std::string frame;
    frame += kFrameStart;
    frame += kKindSettings;
    frame += credential_field(s.ssid);
    frame += kSeparator;
    frame += password_field;
    frame += space_pad_str(s.clock_waittime, 3);
    frame += space_pad_str(s.slideshow_rotation, 3);
    frame += space_pad_str(s.timezone, 5);
    // The crypto screen's field comes before the random-image field.
    frame += space_pad_str(s.default_idle_screen, 3);
    frame += space_pad_str(s.random_image, 3);
    frame += space_pad_str(s.clock_color, 2);
    frame += kFrameEnd;
    return frame;
}

}  // namespace

std::string wifidata(const WifiSettings& settings) {
    return frame_with_password_field(settings, credential_field(settings.password));
}

std::string masked_wifidata(const WifiSettings& settings) {
    // Counts characters, not bytes: a password of up to 38 characters gives 40 stars, and a longer
    // one gives its length plus 2.
    const std::size_t chars = char_count(credential_field(settings.password));
    return frame_with_password_field(settings, std::string(chars, '*'));
}

}  // namespace vorlo::uploader
