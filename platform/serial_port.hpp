#pragma once
// Serial ports: enumeration, exclusive opening at 115200 8N1, checked writes and
// bounded line reads. One implementation per OS (platform/<os>/serial_*.cpp).
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::platform {

// One port as the system lists it. `name` is what open() takes (a device path
// on Linux, "COM3" on Windows); `description` names the USB chip family, e.g.
// "Silicon Labs CP210x USB to UART Bridge".
struct PortInfo {
    std::string name;
    std::string description;
    // The USB adapter behind the port, where the system tells: vendor and
    // product id as four lower-case hex digits each, and the driver bound to
    // it (Linux: the kernel driver's name; Windows: the driver service's name).
    // Empty when unknown, as for a port listed by VORLO_SERIAL_PORTS.
    std::string usb_vendor{};
    std::string usb_product{};
    std::string driver{};
};

// Every failure of the serial layer. what() is a plain message for the console;
// kind() says what went wrong, so that callers decide on it and never on the text.
//
// Failures to open carry one of NotFound, Denied, NotSerial, Busy or Open. Each
// system's open() picks the kind from its own error code (Linux: ENOENT/ENODEV/
// ENXIO, EACCES/EPERM, ENOTTY or a node that is no terminal, EBUSY or a lock held
// elsewhere; Windows: the matching GetLastError() codes). For Denied, what()
// names what grants access where the system knows it (Linux: the group that
// owns the device node, e.g. dialout).
class SerialError : public std::runtime_error {
  public:
    enum class Kind {
        NotFound,   // no such port
        Busy,       // held by this or another program
        Open,       // any other failure to open or configure
        Denied,     // the user may not open it (permission)
        NotSerial,  // the name exists but is no serial port (a file, a directory)
        HangUp,     // the device went away (unplugged)
        Io,         // a read or write error
        Timeout,    // no whole line within the read timeout
        NonAscii,   // a reply byte above 127
    };
    SerialError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// An open port, held exclusively until destroyed (destruction closes it).
// Not thread-safe: one thread uses a port at a time.
class SerialPort {
  public:
    virtual ~SerialPort() = default;
    virtual const std::string& name() const = 0;
    // Writes every byte or throws SerialError.
    virtual void write(std::string_view bytes) = 0;
    // Reads one line up to and including its line feed and returns it with the
    // line feed (and any CR before it). Throws SerialError on hang-up, error, a
    // byte above 127, or when no whole line arrives within the read timeout.
    virtual std::string read_line() = 0;
    // The read timeout in seconds: the bound on one read_line() (from
    // VORLO_READ_TIMEOUT_S). Callers that wait for one particular line over
    // several reads bound their whole wait by it too.
    virtual double read_timeout() const = 0;
};

// Enumeration and opening. The real one honours VORLO_SERIAL_PORTS
// ("NAME|DESCRIPTION;..." replaces the enumeration) and VORLO_READ_TIMEOUT_S.
class SerialSystem {
  public:
    virtual ~SerialSystem() = default;
    // Ports in a stable order (the enumeration order that discovery follows).
    virtual std::vector<PortInfo> enumerate() = 0;
    // Opens `name` at 115200 baud, 8N1, raw, no flow control, exclusively.
    // Throws SerialError (Busy when another holder has it).
    virtual std::unique_ptr<SerialPort> open(const std::string& name) = 0;
};

// The system's serial facility.
std::unique_ptr<SerialSystem> make_serial_system();

// Default bound on one wait for a reply line, in seconds, when
// VORLO_READ_TIMEOUT_S is unset or unreadable.
inline constexpr double kDefaultReadTimeoutSeconds = 5.0;

}  // namespace vorlo::platform
