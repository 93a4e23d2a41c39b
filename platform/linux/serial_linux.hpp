#pragma once
// The Linux serial layer's pieces, declared here so that tests reach them
// without the real /sys, /dev or environment.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/port_list.hpp"
#include "platform/serial_port.hpp"

namespace vorlo::platform {

// Serial ports found under a sysfs root ("/sys" on a running system), sorted
// naturally by name (ttyACM0 < ttyACM1 < ttyUSB2 < ttyUSB10). Names are device
// paths ("/dev/ttyUSB0"). Lists ttyUSB* and ttyACM* that have a device, and
// ttyS* only when they have a real UART behind them (see serial_enumeration_linux.cpp).
std::vector<PortInfo> enumerate_sysfs(const std::filesystem::path& sysfs_root);

// Description of a USB serial adapter from its idVendor, idProduct (hex, any
// case) and USB product string: the chip family's driver name for the known
// chips, else the product string, else "USB Serial Device".
std::string describe_usb_chip(std::string_view vendor, std::string_view product,
                              std::string_view product_string);

// True when `a` sorts before `b` with runs of digits compared as numbers.
bool natural_less(std::string_view a, std::string_view b);

// The entries whose name exists in the filesystem (a plugged-in port).
std::vector<PortInfo> present_ports(const std::vector<PortInfo>& ports);

// Reply wait bound in seconds from a VORLO_READ_TIMEOUT_S value: a positive
// decimal number; null, empty, unreadable, zero or negative gives
// kDefaultReadTimeoutSeconds.
double read_timeout_from_env(const char* value);

// The failure to open `name` that errno `err` stands for: NotFound, Busy, Denied
// (naming the group that owns the device node), NotSerial (ENOTTY, EISDIR) or Open.
SerialError open_error(const std::string& name, int err);

// Opens a port (a tty device path) exclusively at 115200 8N1, raw, without
// flow control; read_line() waits at most `read_timeout_s` seconds.
std::unique_ptr<SerialPort> open_serial_port(const std::string& name, double read_timeout_s);

// A serial system over the given sysfs root. `port_list` is the value of
// VORLO_SERIAL_PORTS (null: enumerate sysfs), `timeout` that of
// VORLO_READ_TIMEOUT_S; both are read here, once.
std::unique_ptr<SerialSystem> make_linux_serial_system(std::filesystem::path sysfs_root,
                                                       const char* port_list, const char* timeout);

}  // namespace vorlo::platform
