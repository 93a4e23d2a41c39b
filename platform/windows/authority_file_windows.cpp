/*
 * Reads a certificate authority file and hands its text to the PEM parser; a missing, unusable or
 * cut file gives an empty result with the reason instead.
 */
#include "platform/https_client.hpp"
#include "platform/settings_file.hpp"
#include "platform/windows/win_text.hpp"

namespace vorlo::platform {

PemCertificates read_authority_file(const std::string& path) {
    const SettingsFile file =
        read_settings_file(std::filesystem::path(windows_os::widen(path)), authority_file_limit);
    switch (file.status) {
        case SettingsFile::Status::Missing:
            return {{}, "does not exist"};
        case SettingsFile::Status::Unusable:
            return {{}, file.reason};
        case SettingsFile::Status::Read:
            break;
    }
    // Checked before parsing, so part of a file never passes as the whole.
    if (file.cut) {
        return {{}, file.reason};
    }
    return pem_certificates(file.text);
}

}  // namespace vorlo::platform
