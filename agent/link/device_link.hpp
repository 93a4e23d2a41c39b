#pragma once
// What the agent knows about its devices: the ports found and opened, the
// firmware version and edition, the device count and the connection status.
//
// Threads: `foundser`, `foreign` and `comm_ser` are used by one thread at a time (the
// main thread before the worker starts, then the worker only). The other
// fields are read by the tray thread too, so each is a single atomic value.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/atomic_text.hpp"
#include "platform/serial_port.hpp"

namespace vorlo::agent {

inline constexpr double kStartVersion = 0.9;  // below 1.0: the first connection asks
inline constexpr const char* kConnecting = "Connecting...";

struct DeviceLink {
    // Port names found by the last discovery, in enumeration order. Exactly
    // one entry when a fixed port is set.
    std::vector<std::string> foundser;
    // The ports of `foundser` that opened, same order; entry 0 is device 1.
    // Owns the ports: clearing the list closes them.
    std::vector<std::unique_ptr<platform::SerialPort>> comm_ser;
    // Ports that the handshake found to be no display (they failed while
    // another port answered): discovery leaves them out for as long as they
    // are listed, and forgets a name once it is no longer listed.
    std::vector<std::string> foreign;
    // Names in `foundser` at the last opening, opened or not.
    std::atomic<int> numberofdevice{0};
    // Firmware version from the handshake; kept once it is in 1.0..3.0.
    std::atomic<double> hwver{kStartVersion};
    // Edition code of the last handshake reply (0: none or unreadable).
    std::atomic<int> editioncode{0};
    // Edition label ("TFT KALO", "TFT SERA", "OLED TAMSO", "TFT MENDI").
    AtomicText submodel;
    // Status line of the model 2 and 3 menus.
    AtomicText connectstatus{kConnecting};
};

}  // namespace vorlo::agent
