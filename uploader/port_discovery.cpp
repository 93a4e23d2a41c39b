/*
 * Chooses the serial ports the upload will try. A fixed name bypasses the scan; otherwise the
 * listed ports are filtered by is_device_port until at least one matches, so the caller can rely
 * on a result that is not empty.
 */
#include "uploader/port_discovery.hpp"

#include "common/console.hpp"
#include "common/usb_chip.hpp"
#include "uploader/console_texts.hpp"

namespace vorlo::uploader {

bool is_device_port(const std::string& description) {
    for (const char* chip : {"CP210x", "CH340", "CH9102"}) {
        // A substring is enough: "USB-SERIAL CH340 (COM5)" matches, "ch340" does not.
        if (description.find(chip) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool is_device_port(const platform::PortInfo& port) {
    return is_device_port(port.description) ||
           !usb_chip_word(port.usb_vendor, port.usb_product).empty();
}

std::vector<std::string> getport(platform::SerialSystem& serial, platform::Clock& clock,
                                 const std::string& custom_comm) {
    if (!custom_comm.empty()) {
        console_line(std::string(kUsingCustomPortDiscovery) + custom_comm);
        return {custom_comm};
    }
    for (;;) {
        console_line(kLoopGetport);
        std::vector<std::string> foundser;
        for (const auto& port : serial.enumerate()) {
            if (is_device_port(port)) {
                foundser.push_back(port.name);
            }
        }
        if (!foundser.empty()) {
            return foundser;
        }
        // Blocks the calling thread; run_uploader makes its window only after this function
        // returns.
        clock.sleep(kDiscoveryPause);
    }
}

}  // namespace vorlo::uploader
