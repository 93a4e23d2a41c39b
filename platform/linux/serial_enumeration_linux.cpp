// Serial port enumeration over sysfs.
//
// Rules:
// - ttyUSB* and ttyACM* with a "device" link are USB adapters. From the
//   device's real path we walk up until a folder holds idVendor and idProduct
//   (the USB device; the tty's parents are the usb-serial port and the USB
//   interface). The description names the chip family the way the adapter's
//   driver calls it, so the same discovery rules work on every system. The
//   ids themselves go with the port (lower-case hex), and so does the name of
//   the driver bound to the tty's device (cp210x, ch341-uart, cdc_acm, ...).
// - ttyS* are listed only with a real UART behind them: the serial core's
//   "type" attribute is non-zero (0 is "unknown": the kernel's placeholder
//   ports). Without a "type" file, a port bound to the serial8250 placeholder
//   driver is skipped. They are described as "Communications Port".
// - Every other tty (consoles, pseudo-terminals, ...) is not a serial port.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/text.hpp"
#include "platform/linux/serial_linux.hpp"

namespace vorlo::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoProductString = "USB Serial Device";
constexpr std::string_view kBuiltInPort = "Communications Port";

struct KnownChip {
    std::string_view vendor;
    std::string_view product;
    std::string_view description;
};

constexpr std::string_view kCp210x = "Silicon Labs CP210x USB to UART Bridge";
constexpr std::string_view kCh340 = "USB-SERIAL CH340";

constexpr KnownChip kKnownChips[] = {
    {"10c4", "ea60", kCp210x},
    {"10c4", "ea61", kCp210x},
    {"10c4", "ea63", kCp210x},
    {"10c4", "ea70", kCp210x},
    {"10c4", "ea71", kCp210x},
    {"10c4", "ea7a", kCp210x},
    {"10c4", "ea7b", kCp210x},
    {"1a86", "7523", kCh340},
    {"1a86", "7522", kCh340},
    {"1a86", "5523", "USB-SERIAL CH341A"},
    {"1a86", "55d4", "USB-Enhanced-SERIAL CH9102"},
};

std::string lower(std::string_view text) {
    std::string out(trim(text));
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// First line of a small sysfs attribute, trimmed; empty when unreadable.
std::string read_attribute(const fs::path& file) {
    std::ifstream in(file);
    if (!in) {
        return {};
    }
    std::string line;
    std::getline(in, line);
    return std::string(trim(line));
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Whether `path` is `root` or lies below it (both canonical).
bool inside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) {
            return false;
        }
    }
    return true;
}

// The USB device folder above a tty's device, or empty when there is none.
fs::path usb_device_of(const fs::path& device, const fs::path& root) {
    std::error_code ec;
    fs::path dir = fs::canonical(device, ec);
    if (ec) {
        return {};
    }
    while (inside(dir, root) && dir != root) {
        if (fs::exists(dir / "idVendor", ec) && fs::exists(dir / "idProduct", ec)) {
            return dir;
        }
        dir = dir.parent_path();
    }
    return {};
}

// A USB id as sysfs writes it: four hex digits. Anything else is unknown.
std::string usb_id(const fs::path& file) {
    const std::string id = lower(read_attribute(file));
    const bool hex = id.size() == 4 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
                         return std::isxdigit(c) != 0;
                     });
    return hex ? id : std::string();
}

// The name of the driver bound to a device folder; empty when none is.
std::string driver_of(const fs::path& device) {
    std::error_code ec;
    const fs::path driver = fs::read_symlink(device / "driver", ec);
    return ec ? std::string() : driver.filename().string();
}

PortInfo describe_usb_tty(const std::string& tty, const fs::path& device, const fs::path& root) {
    PortInfo port{"/dev/" + tty, std::string(kNoProductString)};
    port.driver = driver_of(device);
    const fs::path usb = usb_device_of(device, root);
    if (usb.empty()) {
        return port;
    }
    port.usb_vendor = usb_id(usb / "idVendor");
    port.usb_product = usb_id(usb / "idProduct");
    port.description =
        describe_usb_chip(read_attribute(usb / "idVendor"), read_attribute(usb / "idProduct"),
                          read_attribute(usb / "product"));
    return port;
}

bool real_uart(const fs::path& tty_dir) {
    std::error_code ec;
    const fs::path type_file = tty_dir / "type";
    if (fs::exists(type_file, ec)) {
        const std::string type = read_attribute(type_file);
        return !type.empty() && type != "0";
    }
    const fs::path driver = fs::read_symlink(tty_dir / "device" / "driver", ec);
    return !ec && driver.filename() != "serial8250";
}

}  // namespace

std::string describe_usb_chip(std::string_view vendor, std::string_view product,
                              std::string_view product_string) {
    const std::string v = lower(vendor);
    const std::string p = lower(product);
    for (const KnownChip& chip : kKnownChips) {
        if (chip.vendor == v && chip.product == p) {
            return std::string(chip.description);
        }
    }
    const std::string_view name = trim(product_string);
    return std::string(name.empty() ? kNoProductString : name);
}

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
            // Compare the numbers without leading zeros: longer is larger.
            std::string_view na = a.substr(i, ei - i);
            std::string_view nb = b.substr(j, ej - j);
            na.remove_prefix(std::min(na.find_first_not_of('0'), na.size()));
            nb.remove_prefix(std::min(nb.find_first_not_of('0'), nb.size()));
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
        if (a[i] != b[j]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        }
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j)) {
        return (a.size() - i) < (b.size() - j);
    }
    return a < b;  // equal up to leading zeros: any fixed order
}

std::vector<PortInfo> enumerate_sysfs(const fs::path& sysfs_root) {
    std::error_code ec;
    const fs::path root = fs::canonical(sysfs_root, ec);
    if (ec) {
        return {};
    }
    std::vector<std::pair<std::string, PortInfo>> found;  // tty name, port
    fs::directory_iterator it(root / "class" / "tty", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string tty = entry.path().filename().string();
        const fs::path device = entry.path() / "device";
        std::error_code device_ec;
        if (!fs::exists(device, device_ec)) {
            continue;  // a virtual tty
        }
        if (starts_with(tty, "ttyUSB") || starts_with(tty, "ttyACM")) {
            found.emplace_back(tty, describe_usb_tty(tty, device, root));
        } else if (starts_with(tty, "ttyS") && real_uart(entry.path())) {
            PortInfo port{"/dev/" + tty, std::string(kBuiltInPort)};
            port.driver = driver_of(device);
            found.emplace_back(tty, std::move(port));
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& x, const auto& y) { return natural_less(x.first, y.first); });
    std::vector<PortInfo> ports;
    ports.reserve(found.size());
    for (auto& entry : found) {
        ports.push_back(std::move(entry.second));
    }
    return ports;
}

}  // namespace vorlo::platform
