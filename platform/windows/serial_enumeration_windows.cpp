// Serial port enumeration on Windows: the device manager's Ports class, with
// the registry's SERIALCOMM map for ports that only it lists (wine's).
// clang-format off
#include <windows.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "common/text.hpp"
#include "platform/windows/serial_windows.hpp"
#include "platform/windows/win_text.hpp"

namespace vorlo::platform::windows_os {

namespace {

// The cast to unsigned char matters: toupper is undefined for negative values, which a plain char
// above 127 can be.
char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

// At least one digit must follow the prefix, and nothing but digits: "com12" passes, while "COM"
// and "COM1:" do not.
bool is_com_name(std::string_view name) {
    return name.size() > 3 && same_name(name.substr(0, 3), "COM") &&
           std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A REG_SZ value of an open key as UTF-8; empty when absent or of another type.
std::string registry_text(HKEY key, const wchar_t* value) {
    DWORD type = 0;
    DWORD size = 0;
    // This first call passes no buffer and only learns type and size, so that a value of another
    // type or above 4096 bytes is turned down before anything is allocated.
    if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ || size == 0 || size > 4096) {
        return {};
    }
    // Registry strings may be stored without a terminator, hence the extra character. "COM3"
    // stored with its zero is 10 bytes: the buffer gets 6 characters, and wcsnlen below cuts the
    // text to 4.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    text.resize(wcsnlen(text.c_str(), size / sizeof(wchar_t)));
    return narrow(text);
}

std::string device_property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t text[512] = {};
    DWORD type = 0;
    // The size given is one character short of the zeroed array, so the text stays terminated even
    // if the stored value is not. A property too long for it makes the call fail and reads as
    // empty, like an absent one.
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                           reinterpret_cast<BYTE*>(text),
                                           sizeof text - sizeof(wchar_t), nullptr) ||
        type != REG_SZ) {
        return {};
    }
    return narrow(text);
}

// A REG_MULTI_SZ device property as its strings; empty when absent.
std::vector<std::string> device_property_list(HDEVINFO set, SP_DEVINFO_DATA& device,
                                              DWORD property) {
    wchar_t text[2048] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                           reinterpret_cast<BYTE*>(text),
                                           sizeof text - 2 * sizeof(wchar_t), nullptr) ||
        type != REG_MULTI_SZ) {
        return {};
    }
    std::vector<std::string> items;
    // The buffer ends in at least two zeros whatever the system wrote.
    for (const wchar_t* item = text; *item != L'\0'; item += wcslen(item) + 1) {
        items.push_back(narrow(item));
    }
    return items;
}

// Four hex digits at `at` in `text`, lower case; empty when there are not.
std::string hex4_at(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) {
        return {};
    }
    std::string id(text.substr(at, 4));
    for (char& c : id) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return {};
        }
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return id;
}

// The four hex digits after "KEY_" where the key starts the id, a part after
// '\' or a part after '&'.
std::string id_field(std::string_view id, std::string_view key) {
    // In "USB\VID_12AB&PID_34CD" the key "VID_" matches at 4, after the backslash, and gives
    // "12ab"; "PID_" matches at 13, after '&', and gives "34cd". The first match at a part start
    // decides: if no four hex digits follow it, the result is empty and the search does not go on.
    for (std::size_t at = 0; at + key.size() <= id.size(); ++at) {
        const bool part_start = at == 0 || id[at - 1] == '\\' || id[at - 1] == '&';
        if (part_start && same_name(id.substr(at, key.size()), key)) {
            return hex4_at(id, at + key.size());
        }
    }
    return {};
}

class SystemPortRegistry final : public PortRegistry {
  public:
    std::vector<PortInfo> device_ports() override {
        std::vector<PortInfo> rows;
        // Only devices present now are asked for, not those Windows remembers from earlier. The
        // returned set has to live until the loop is done, since each property is read through it,
        // and is destroyed once afterwards.
        HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
        if (set == INVALID_HANDLE_VALUE) {
            return rows;
        }
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
            HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
            // Without its registry key a device has no port name to offer, so it is skipped and
            // the enumeration goes on. A key that opens but lacks PortName still yields a row,
            // with an empty name that merge_port_rows drops.
            if (key == INVALID_HANDLE_VALUE) {
                continue;
            }
            PortInfo row;
            row.name = registry_text(key, L"PortName");
            RegCloseKey(key);
            row.description = device_property(set, device, SPDRP_DEVICEDESC);
            // The friendly name usually carries the port in brackets, so it is only the fallback
            // and loses that suffix.
            if (row.description.empty()) {
                row.description =
                    strip_port_suffix(device_property(set, device, SPDRP_FRIENDLYNAME));
            }
            const UsbIds ids =
                usb_ids_from_hardware_ids(device_property_list(set, device, SPDRP_HARDWAREID));
            row.usb_vendor = ids.vendor;
            row.usb_product = ids.product;
            row.driver = device_property(set, device, SPDRP_SERVICE);
            rows.push_back(std::move(row));
        }
        SetupDiDestroyDeviceInfoList(set);
        return rows;
    }

    std::vector<std::string> serialcomm_names() override {
        std::vector<std::string> names;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                          &key) != ERROR_SUCCESS) {
            return names;
        }
        // The fixed bound ends the loop even if the call keeps failing with something other than
        // ERROR_NO_MORE_ITEMS; such a failure costs just the one entry.
        for (DWORD i = 0; i < 4096; ++i) {
            wchar_t value_name[256] = {};
            // Both sizes are set anew each round because the call overwrites them. This one counts
            // characters and data_size counts bytes; each leaves room for a final zero.
            DWORD name_size = 255;
            wchar_t data[256] = {};
            DWORD data_size = sizeof data - sizeof(wchar_t);
            DWORD type = 0;
            const LONG rc = RegEnumValueW(key, i, value_name, &name_size, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &data_size);
            if (rc == ERROR_NO_MORE_ITEMS) {
                break;
            }
            if (rc == ERROR_SUCCESS && type == REG_SZ) {
                names.push_back(narrow(data));
            }
        }
        RegCloseKey(key);
        return names;
    }
};

}  // namespace

std::unique_ptr<PortRegistry> system_port_registry() {
    return std::make_unique<SystemPortRegistry>();
}

// Vendor and product are taken from the same id, never mixed from two. The first id that has both
// wins, and with none both fields stay empty.
UsbIds usb_ids_from_hardware_ids(const std::vector<std::string>& hardware_ids) {
    for (const std::string& id : hardware_ids) {
        UsbIds ids{id_field(id, "VID_"), id_field(id, "PID_")};
        if (!ids.vendor.empty() && !ids.product.empty()) {
            return ids;
        }
    }
    return {};
}

std::string strip_port_suffix(std::string_view friendly_name) {
    std::string_view text = trim(friendly_name);
    const std::size_t open = text.rfind(" (");
    // For "USB Serial (COM3)", 17 characters long, open is 10, so the 4 characters from 12 on,
    // "COM3", are tested and "USB Serial" remains. A bracket holding anything else, as in "Adapter
    // (rev 2)", is part of the name and stays.
    if (open != std::string_view::npos && text.back() == ')' &&
        is_com_name(text.substr(open + 2, text.size() - open - 3))) {
        text = text.substr(0, open);
    }
    return std::string(text);
}

// Device rows go in first, so when both sources list a port the row with the real description and
// USB ids is kept. Names are compared without case, and whatever is not COM plus digits is dropped
// from either source.
std::vector<PortInfo> merge_port_rows(const std::vector<PortInfo>& devices,
                                      const std::vector<std::string>& serialcomm) {
    std::vector<PortInfo> ports;
    auto listed = [&](std::string_view name) {
        return std::any_of(ports.begin(), ports.end(),
                           [&](const PortInfo& p) { return same_name(p.name, name); });
    };
    for (const PortInfo& row : devices) {
        const std::string name(trim(row.name));
        if (is_com_name(name) && !listed(name)) {
            PortInfo port = row;
            port.name = name;
            port.description = std::string(trim(row.description));
            ports.push_back(std::move(port));
        }
    }
    for (const std::string& raw : serialcomm) {
        const std::string name(trim(raw));
        if (is_com_name(name) && !listed(name)) {
            ports.push_back(PortInfo{name, std::string(kPlainPortDescription)});
        }
    }
    std::stable_sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
        return natural_less(a.name, b.name);
    });
    return ports;
}

// Orders names so that COM3 comes before COM10: runs of digits compare by value, other characters
// without case. Names that differ only in case or leading zeros, such as "COM3" and "com03", count
// as equal, with neither less than the other.
bool natural_less(std::string_view a, std::string_view b) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && digit(a[ei])) {
                ++ei;
            }
            while (ej < b.size() && digit(b[ej])) {
                ++ej;
            }
            std::string_view na = a.substr(i, ei - i);
            std::string_view nb = b.substr(j, ej - j);
            // A run of zeros only has no other digit to find, and min turns that npos into the
            // whole length, leaving an empty run that sorts below any other number.
            na.remove_prefix(std::min(na.find_first_not_of('0'), na.size()));
            nb.remove_prefix(std::min(nb.find_first_not_of('0'), nb.size()));
            // With leading zeros gone, the longer run is the larger number, and equal lengths
            // compare as text. Nothing is converted to an integer, so no run of digits can
            // overflow.
            if (na.size() != nb.size()) {
                return na.size() < nb.size();
            }
            if (na != nb) {
                return na < nb;
            }
            i = ei;
            j = ej;
            continue;
        }
        if (upper(a[i]) != upper(b[j])) {
            return upper(a[i]) < upper(b[j]);
        }
        ++i;
        ++j;
    }
    // One name has run out here; it comes first if the other still has characters left.
    return a.size() - i < b.size() - j;
}

double read_timeout_from_env(const char* value) {
    if (value == nullptr) {
        return kDefaultReadTimeoutSeconds;
    }
    const std::string_view text = trim(value);
    double seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole trimmed text has to be one finite number above zero. " 2.5 " gives 2.5, while
    // "2.5s", "0", "-1", "inf" and an empty value all fall back to the default.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(seconds) || seconds <= 0) {
        return kDefaultReadTimeoutSeconds;
    }
    return seconds;
}

// The device prefix is needed from COM10 upwards, as Windows opens only COM1 to COM9 by their bare
// names. A name that already has it is not prefixed twice.
std::wstring device_path(const std::string& name) {
    if (name.rfind("\\\\.\\", 0) == 0) {
        return widen(name);
    }
    return L"\\\\.\\" + widen(name);
}

bool port_exists(const std::string& name) {
    // No access asked: the port is not taken from a program that holds it.
    HANDLE h = CreateFileW(device_path(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return true;
    }
    const DWORD err = GetLastError();
    // Only errors that say there is no such name count as absence. Any other, such as access
    // denied while another program holds the port, means that it exists.
    return err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND && err != ERROR_INVALID_NAME;
}

// Keeps the rows whose name the probe accepts, in their given order.
std::vector<PortInfo> present_ports(const std::vector<PortInfo>& ports, const PortProbe& probe) {
    std::vector<PortInfo> present;
    for (const PortInfo& port : ports) {
        if (probe(port.name)) {
            present.push_back(port);
        }
    }
    return present;
}

}  // namespace vorlo::platform::windows_os
