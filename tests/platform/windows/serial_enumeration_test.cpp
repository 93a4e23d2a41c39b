// Port enumeration from rows as the device manager and the SERIALCOMM map
// give them, and the VORLO_SERIAL_PORTS list that replaces them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/serial_windows.hpp"

namespace vorlo::platform {

bool operator==(const PortInfo& a, const PortInfo& b) {
    return a.name == b.name && a.description == b.description;
}
void PrintTo(const PortInfo& p, std::ostream* os) {
    *os << p.name << "|" << p.description;
}

namespace windows_os {
namespace {

using Ports = std::vector<PortInfo>;

constexpr const char* kCp210x = "Silicon Labs CP210x USB to UART Bridge";

TEST(PortRows, DeviceRowsFirstThenNamesOnlyTheMapHasInNaturalOrder) {
    const Ports devices = {
        {"COM10", "USB-SERIAL CH340"},
        {"COM3", kCp210x},
        {"LPT1", "Printer Port"},  // the Ports class also holds printer ports
        {" COM4 ", " USB-Enhanced-SERIAL CH9102 "},
        {"", "no name"},
    };
    const std::vector<std::string> serialcomm = {"COM1", "com3", "COM10", "COM2", "\\Device\\x"};
    const Ports expected = {
        {"COM1", "Communications Port"},        {"COM2", "Communications Port"}, {"COM3", kCp210x},
        {"COM4", "USB-Enhanced-SERIAL CH9102"}, {"COM10", "USB-SERIAL CH340"},
    };
    EXPECT_EQ(merge_port_rows(devices, serialcomm), expected);
    // Under wine the device manager lists nothing.
    EXPECT_EQ(merge_port_rows({}, {"COM5", "COM1"}),
              (Ports{{"COM1", "Communications Port"}, {"COM5", "Communications Port"}}));
}

TEST(PortRows, FriendlyNamesLoseTheirPortSuffix) {
    EXPECT_EQ(strip_port_suffix("Silicon Labs CP210x USB to UART Bridge (COM3)"), kCp210x);
    EXPECT_EQ(strip_port_suffix("USB-SERIAL CH340 (COM12) "), "USB-SERIAL CH340");
    EXPECT_EQ(strip_port_suffix("Bridge (rev 2)"), "Bridge (rev 2)");
    EXPECT_EQ(strip_port_suffix("Bridge (COM)"), "Bridge (COM)");
}

TEST(PortRows, NaturalOrder) {
    EXPECT_TRUE(natural_less("COM2", "COM10"));
    EXPECT_FALSE(natural_less("COM10", "COM2"));
    EXPECT_TRUE(natural_less("com1", "COM2"));
    EXPECT_FALSE(natural_less("COM3", "com3"));
    EXPECT_TRUE(natural_less("COM", "COM1"));
}

TEST(PortList, TakesEntriesInOrderAndSkipsEmptyOnes) {
    EXPECT_EQ(parse_port_list(" COM7 | Silicon Labs CP210x USB to UART Bridge ;;COM9;|x; COM3|"),
              (Ports{{"COM7", kCp210x}, {"COM9", ""}, {"COM3", ""}}));
    EXPECT_TRUE(parse_port_list("").empty());
}

TEST(PortList, ReadTimeoutTakesPositiveSecondsElseTheDefault) {
    EXPECT_EQ(read_timeout_from_env("0.25"), 0.25);
    EXPECT_EQ(read_timeout_from_env(" 3 "), 3.0);
    for (const char* bad : {"", "0", "-1", "abc", "1s", "nan", "inf"}) {
        EXPECT_EQ(read_timeout_from_env(bad), kDefaultReadTimeoutSeconds) << bad;
    }
    EXPECT_EQ(read_timeout_from_env(nullptr), kDefaultReadTimeoutSeconds);
}

TEST(PortList, DevicePaths) {
    EXPECT_EQ(device_path("COM3"), L"\\\\.\\COM3");
    EXPECT_EQ(device_path("COM12"), L"\\\\.\\COM12");
    EXPECT_EQ(device_path("\\\\.\\COM12"), L"\\\\.\\COM12");
}

class RowsRegistry final : public PortRegistry {
  public:
    std::vector<PortInfo> device_ports() override { return {{"COM3", kCp210x}}; }
    std::vector<std::string> serialcomm_names() override { return {"COM1"}; }
};

TEST(SerialSystem, TheListReplacesTheEnumerationAndKeepsOnlyPortsThatExist) {
    std::vector<std::string> probed;
    auto probe = [&](const std::string& name) {
        probed.push_back(name);
        return name != "COM9";
    };
    auto listed =
        make_windows_serial_system(std::make_unique<RowsRegistry>(),
                                   std::string("COM7|") + kCp210x + ";COM9|gone", nullptr, probe);
    EXPECT_EQ(listed->enumerate(), (Ports{{"COM7", kCp210x}}));
    EXPECT_EQ(probed, (std::vector<std::string>{"COM7", "COM9"}));

    auto empty =
        make_windows_serial_system(std::make_unique<RowsRegistry>(), std::string(), nullptr, probe);
    EXPECT_TRUE(empty->enumerate().empty());

    auto enumerated =
        make_windows_serial_system(std::make_unique<RowsRegistry>(), std::nullopt, nullptr, probe);
    EXPECT_EQ(enumerated->enumerate(), (Ports{{"COM1", "Communications Port"}, {"COM3", kCp210x}}));
}

TEST(SerialSystem, APortNameThatDoesNotExistIsNotPresent) {
    EXPECT_FALSE(port_exists("COM231"));
    // The system's own enumeration answers without failing, whatever it finds.
    auto registry = system_port_registry();
    (void)merge_port_rows(registry->device_ports(), registry->serialcomm_names());
}

}  // namespace
}  // namespace windows_os
}  // namespace vorlo::platform
