// The report's questions to Windows: the version (RtlGetVersion, which is not
// subject to the manifest's version lie), wine when it hosts the program, the
// machine's architecture, the token's elevation and the Administrators group,
// and for a busy port whether a Vorlo program holds it.
#include <windows.h>

#include <string>

#include "platform/diagnostics.hpp"
#include "platform/windows/win_text.hpp"
#include "platform/windows/wine_host.hpp"

namespace vorlo::platform {

namespace {

using namespace windows_os;

// RtlGetVersion fills this by offset, so the order, types and array length of the fields must stay
// as they are.
struct OsVersion {
    ULONG size;
    ULONG major;
    ULONG minor;
    ULONG build;
    ULONG platform;
    WCHAR service_pack[128];
};

// Builds the text piece by piece, so a failed query only shortens it: version 10, 0, build 19045
// gives "Windows 10.0.19045", and a failed RtlGetVersion leaves "Windows".
std::string windows_version() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) {
        return "Windows";
    }
    using RtlGetVersionFn = LONG(WINAPI*)(OsVersion*);
    auto rtl_get_version = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
    std::string text = "Windows";
    OsVersion v{};
    // Must be set before the call: RtlGetVersion takes the size to tell which form of the
    // structure it was given.
    v.size = sizeof v;
    if (rtl_get_version != nullptr && rtl_get_version(&v) == 0) {
        text += " " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                std::to_string(v.build);
        const std::string pack = narrow(v.service_pack);
        if (!pack.empty()) {
            text += " " + pack;
        }
    }
    using WineVersionFn = const char*(CDECL*)();
    // Only wine's ntdll exports this name, so a null pointer means real Windows and nothing is
    // appended.
    auto wine_version = reinterpret_cast<WineVersionFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "wine_get_version")));
    if (wine_version != nullptr) {
        const char* version = wine_version();
        text += std::string(" (under wine ") + (version != nullptr ? version : "?") + ")";
    }
    return text;
}

std::string architecture() {
    SYSTEM_INFO info{};
    // The native call reports the machine itself even to a 32-bit program under WOW64, where
    // GetSystemInfo would describe the emulated processor.
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            return "x64";
        case PROCESSOR_ARCHITECTURE_ARM64:
            return "ARM64";
        case PROCESSOR_ARCHITECTURE_INTEL:
            return "x86";
        default:
            return "architecture " + std::to_string(info.wProcessorArchitecture);
    }
}

// A query that fails also counts as not elevated.
bool token_elevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
}

// Whether the user's account is an administrator, also when the token is a
// filtered one (not elevated): its linked token holds the group then.
bool administrator_account() {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sid_size = sizeof sid;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sid_size)) {
        return false;
    }
    BOOL member = FALSE;
    // A null token means the caller's own. In a filtered token the group is marked deny-only,
    // which does not count as membership, so a "no" here still needs the linked token below.
    if (CheckTokenMembership(nullptr, sid, &member) && member) {
        return true;
    }
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    bool admin = false;
    // Fails when the token has no linked one, as for a standard user, and the answer stays false.
    // On success the linked token is a new handle that must be closed here, apart from the first.
    if (GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size)) {
        admin = CheckTokenMembership(linked.LinkedToken, sid, &member) && member;
        CloseHandle(linked.LinkedToken);
    }
    CloseHandle(token);
    return admin;
}

// The name under which a Vorlo program holds a port (as serial_port_windows.cpp
// makes it): while it exists, traylink or cfgpush has the port open.
std::wstring port_mutex_name(const std::string& name) {
    std::wstring key = widen(name);
    for (wchar_t& c : key) {
        // After its Global prefix a kernel object name may hold no backslash, and its case
        // matters, so each spelling of a port is brought to one form: "\\.\com3" becomes
        // "__._COM3".
        c = c == L'\\' ? L'_' : static_cast<wchar_t>(towupper(c));
    }
    // The Global namespace is shared by all sessions, so a port held in another user's session is
    // found too.
    return L"Global\\vorlo-serial-" + key;
}

}  // namespace

SystemIdentity system_identity() {
    SystemIdentity id;
    id.system = windows_version();
    id.architecture = architecture();
    id.elevated = token_elevated();
    id.rights = id.elevated ? "elevated (run as administrator)" : "not elevated";
    if (administrator_account()) {
        id.groups.push_back("Administrators");
    }
    wchar_t host[256] = {};
    // Counted in characters. On success the call replaces it with the length without the closing
    // zero, which is the length used below; on failure host_name stays as it was.
    DWORD size = 255;
    if (GetComputerNameExW(ComputerNameDnsHostname, host, &size)) {
        id.host_name = narrow(std::wstring_view(host, size));
    }
    return id;
}

std::string port_open_advice(const PortInfo& port, SerialError::Kind kind) {
    using Kind = SerialError::Kind;
    switch (kind) {
        case Kind::Busy: {
            // Opens the mutex but never creates it, since a mutex made here would itself look like
            // a program holding the port. The handle is closed at once for the same reason: an
            // open one keeps the name alive.
            HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, port_mutex_name(port.name).c_str());
            if (mutex != nullptr) {
                CloseHandle(mutex);
                return "A Vorlo program holds it (Vorlo Link or Vorlo Settings Upload, possibly "
                       "in another user's session): quit it and make the report again.";
            }
            return "Another program holds it; Windows does not tell which. Close programs that "
                   "use serial ports (a serial terminal, a firmware uploader) and make the report "
                   "again.";
        }
        case Kind::NotFound:
            return "The port is not there (any more): plug the display in again; Device Manager "
                   "lists the ports under \"Ports (COM & LPT)\".";
        case Kind::NotSerial:
            return "The name is no serial port: check custom_port.txt and usb_port in "
                   "clientconfig.ini.";
        case Kind::Denied:
            return "Windows refused access: make the report again from the account that uses "
                   "the display.";
        default:
            return {};
    }
}

}  // namespace vorlo::platform
