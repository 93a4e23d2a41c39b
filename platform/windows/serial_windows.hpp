#pragma once
// The Windows serial layer's pieces, declared here so that tests reach them
// with rows of their own, a scripted device and their own clock.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/port_list.hpp"
#include "platform/serial_port.hpp"
#include "platform/windows/named_claim.hpp"

namespace vorlo::platform::windows_os {

// --- Enumeration -----------------------------------------------------------

// Where ports are listed. The device manager's Ports class (SetupAPI) gives
// each port's name and its driver's description; the registry's SERIALCOMM
// map gives the names of every serial port that a driver has created. Under
// wine the first is empty and the ports declared to wine are in the second.
class PortRegistry {
  public:
    virtual ~PortRegistry() = default;
    // SetupAPI rows: "COM3" with "Silicon Labs CP210x USB to UART Bridge",
    // the USB ids from the device's hardware ids and its driver service name.
    virtual std::vector<PortInfo> device_ports() = 0;
    // SERIALCOMM values: "COM1", "COM5", ...
    virtual std::vector<std::string> serialcomm_names() = 0;
};
std::unique_ptr<PortRegistry> system_port_registry();

// Description of a port that only the SERIALCOMM map lists.
inline constexpr std::string_view kPlainPortDescription = "Communications Port";

// The device rows whose name is a COM port, then the SERIALCOMM names that
// no device row has (described as kPlainPortDescription), each name once
// (compared without case), sorted naturally (COM2 before COM10).
std::vector<PortInfo> merge_port_rows(const std::vector<PortInfo>& devices,
                                      const std::vector<std::string>& serialcomm);

// The USB vendor and product ids (four lower-case hex digits each) that a
// device's hardware ids carry: "USB\VID_1A86&PID_55D4&REV_0442",
// "USB\VID_1A86&PID_55D4&MI_00" or "FTDIBUS\COMPORT&VID_0403&PID_6001". The
// first id that holds both wins; both are empty when none does.
struct UsbIds {
    std::string vendor;
    std::string product;
};
UsbIds usb_ids_from_hardware_ids(const std::vector<std::string>& hardware_ids);

// A device description without the " (COMn)" that friendly names end with.
std::string strip_port_suffix(std::string_view friendly_name);

// True when `a` sorts before `b` with runs of digits compared as numbers,
// letters compared without case.
bool natural_less(std::string_view a, std::string_view b);

// VORLO_SERIAL_PORTS entries (platform/port_list.hpp).
using platform::parse_port_list;

// Reply wait bound in seconds from a VORLO_READ_TIMEOUT_S value: a positive
// decimal number; null, empty, unreadable, zero or negative gives
// kDefaultReadTimeoutSeconds.
double read_timeout_from_env(const char* value);

// Whether a port exists: false only when opening it fails with "not found".
using PortProbe = std::function<bool(const std::string& name)>;
bool port_exists(const std::string& name);
// The entries for which `probe` says the port exists, in order.
std::vector<PortInfo> present_ports(const std::vector<PortInfo>& ports, const PortProbe& probe);

// The path CreateFileW takes for a port name: "COM12" gives "\\.\COM12" (the
// only form that reaches COM10 and above); a name that already starts with
// "\\.\" is kept.
std::wstring device_path(const std::string& name);

// --- The port --------------------------------------------------------------

// The calls the port makes on an open communications handle, so a test can
// script a device. Each returns false with the system error code in `error`.
class CommDevice {
  public:
    virtual ~CommDevice() = default;
    // ClearCommError: bytes in the input queue.
    virtual bool queued(unsigned long& count, unsigned long& error) = 0;
    // ReadFile of up to `size` bytes, waiting at most `timeout_ms` in total
    // (COMMTIMEOUTS {0, 0, timeout_ms}): returns with fewer bytes, possibly
    // none, when the time is up.
    virtual bool read(char* data, unsigned long size, unsigned long timeout_ms, unsigned long& got,
                      unsigned long& error) = 0;
    // WriteFile, waiting at most `timeout_ms` for the bytes to be taken.
    virtual bool write(const char* data, unsigned long size, unsigned long timeout_ms,
                       unsigned long& written, unsigned long& error) = 0;
};

// Seconds of a monotonic clock.
using MonotonicNow = std::function<double()>;

// A port speaking to `device` (already open and configured). Reads follow
// one pattern that behaves alike on Windows and under wine: what the input
// queue holds is read at once; with an empty queue, one byte is read with
// the total timeout set to the time left. Under wine a read on a device that
// went away returns at once with no bytes and no error, and the next
// ClearCommError fails; on Windows the read itself fails.
std::unique_ptr<SerialPort> make_port(std::string name, std::unique_ptr<CommDevice> device,
                                      double read_timeout_s, MonotonicNow now);

// --- Opening ---------------------------------------------------------------

// Why a port did not open, from what its claim (a named mutex per port, see
// named_claim.hpp) told: Busy when another holder has the claim, "access
// denied" on it included; Open otherwise. Never asked for a claim of ours.
SerialError::Kind port_claim_failure(ClaimOutcome claim);
// Why a port did not open, from CreateFileW's error: NotFound, Busy (access
// denied or a sharing violation: another program holds it) or Open.
SerialError::Kind port_open_failure(unsigned long error);
// Whether an open handle is a serial port: GetCommState read its settings.
// GetFileType's answer (`file_type`) does not count: serial drivers that
// register as unknown devices give FILE_TYPE_UNKNOWN.
bool accepted_as_serial(unsigned long file_type, bool comm_state_read);

// Opens a COM port exclusively at 115200 8N1 without flow control; read_line()
// waits at most `read_timeout_s` seconds.
std::unique_ptr<SerialPort> open_serial_port(const std::string& name, double read_timeout_s);

// A serial system over `registry`. `port_list` is the value of
// VORLO_SERIAL_PORTS (empty: enumerate the registry), `timeout` that of
// VORLO_READ_TIMEOUT_S.
std::unique_ptr<SerialSystem> make_windows_serial_system(std::unique_ptr<PortRegistry> registry,
                                                         std::optional<std::string> port_list,
                                                         const char* timeout,
                                                         PortProbe probe = port_exists);

}  // namespace vorlo::platform::windows_os
