// Port enumeration from rows as the device manager and the SERIALCOMM map
// give them, and the VORLO_SERIAL_PORTS list that replaces them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/serial_windows.hpp"

namespace vorlo::platform {

// Checks how the list of serial ports is built: names are trimmed, matched without regard to case,
// filtered and sorted, or taken from a text list in its own order. The parsing and merging
// functions are tested directly first; then whole serial systems run over RowsRegistry, with a
// probe that decides which ports exist. Equality covers name and description only, so a test that
// cares about USB ids or the driver must compare those fields itself.
bool operator==(const PortInfo& a, const PortInfo& b) {
    return a.name == b.name && a.description == b.description;
}
// GoogleTest finds this through the argument's namespace, so it must stay beside PortInfo and
// outside the unnamed namespace below.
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
    // "com3" and "COM10" are already device rows, so they add nothing and the device's spelling
    // and description win. "COM1" and "COM2" are new and get the general description; the last
    // entry is no COM name and is dropped.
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

TEST(PortRows, TheUsbIdsAndDriverGoWithTheirPort) {
    PortInfo ch9102{" COM4 ", "USB Serial Device"};
    ch9102.usb_vendor = "1a86";
    ch9102.usb_product = "55d4";
    ch9102.driver = "usbser";
    const Ports merged = merge_port_rows({ch9102}, {"COM4", "COM1"});
    ASSERT_EQ(merged.size(), 2u);
    // COM1 sorts first, so the device row is at index 1.
    EXPECT_EQ(merged[1].name, "COM4");
    EXPECT_EQ(merged[1].usb_vendor, "1a86");
    EXPECT_EQ(merged[1].usb_product, "55d4");
    EXPECT_EQ(merged[1].driver, "usbser");
    // The joined text is empty only if all three fields are, so COM1 took nothing from its
    // neighbour.
    EXPECT_EQ(merged[0].usb_vendor + merged[0].usb_product + merged[0].driver, "");
}

TEST(PortRows, UsbIdsFromHardwareIds) {
    struct Case {
        std::vector<std::string> hardware_ids;
        const char* vendor;
        const char* product;
    };
    // Both ids must stand in the same string, each with four hex digits after "VID_" or "PID_" and
    // with a separator before it, so "XVID_" fails. The Bluetooth string has "VID&" and gives
    // none. Results are in lower case.
    const Case cases[] = {
        {{"USB\\VID_1A86&PID_55D4&REV_0442", "USB\\VID_1A86&PID_55D4"}, "1a86", "55d4"},
        {{"USB\\VID_1A86&PID_55D4&MI_00"}, "1a86", "55d4"},  // one function of a composite
        {{"USB\\VID_10C4&PID_EA60&REV_0100"}, "10c4", "ea60"},
        {{"FTDIBUS\\COMPORT&VID_0403&PID_6001"}, "0403", "6001"},
        {{"usb\\vid_1a86&pid_7523"}, "1a86", "7523"},
        {{"ACPI\\PNP0501", "*PNP0501"}, "", ""},  // a built-in port
        {{"BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}_VID&00010057_PID&0023"}, "", ""},
        {{"USB\\VID_1A8&PID_55D4"}, "", ""},                            // three digits
        {{"USB\\VID_1A86", "USB\\VID_10C4&PID_EA60"}, "10c4", "ea60"},  // the first whole one
        {{"USB\\XVID_1A86&PID_55D4"}, "", ""},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        const UsbIds ids = usb_ids_from_hardware_ids(c.hardware_ids);
        EXPECT_EQ(ids.vendor, c.vendor) << (c.hardware_ids.empty() ? "" : c.hardware_ids[0]);
        EXPECT_EQ(ids.product, c.product) << (c.hardware_ids.empty() ? "" : c.hardware_ids[0]);
    }
}

TEST(PortRows, FriendlyNamesLoseTheirPortSuffix) {
    // Only a closing bracket with COM and at least one digit is cut, together with the space
    // before it; other brackets belong to the name.
    EXPECT_EQ(strip_port_suffix("Silicon Labs CP210x USB to UART Bridge (COM3)"), kCp210x);
    EXPECT_EQ(strip_port_suffix("USB-SERIAL CH340 (COM12) "), "USB-SERIAL CH340");
    EXPECT_EQ(strip_port_suffix("Bridge (rev 2)"), "Bridge (rev 2)");
    EXPECT_EQ(strip_port_suffix("Bridge (COM)"), "Bridge (COM)");
}

TEST(PortRows, NaturalOrder) {
    EXPECT_TRUE(natural_less("COM2", "COM10"));
    EXPECT_FALSE(natural_less("COM10", "COM2"));
    EXPECT_TRUE(natural_less("com1", "COM2"));
    // The two are equal without case, so neither comes before the other, as a sort needs.
    EXPECT_FALSE(natural_less("COM3", "com3"));
    EXPECT_TRUE(natural_less("COM", "COM1"));
}

TEST(PortList, TakesEntriesInOrderAndSkipsEmptyOnes) {
    // An entry without a name is skipped, even with a description, as in "|x". A missing or empty
    // description stays empty, and COM3 stays last because this list is not sorted.
    EXPECT_EQ(parse_port_list(" COM7 | Silicon Labs CP210x USB to UART Bridge ;;COM9;|x; COM3|"),
              (Ports{{"COM7", kCp210x}, {"COM9", ""}, {"COM3", ""}}));
    EXPECT_TRUE(parse_port_list("").empty());
}

TEST(PortList, ReadTimeoutTakesPositiveSecondsElseTheDefault) {
    EXPECT_EQ(read_timeout_from_env("0.25"), 0.25);
    EXPECT_EQ(read_timeout_from_env(" 3 "), 3.0);
    // The whole text must be a finite number above zero, so "1s" is refused and not read as 1.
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

// Its ports share no name with the list used below, so a result shows which source it came from.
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
    // COM7 is in neither registry source, yet it is kept because the probe accepts it.
    EXPECT_EQ(listed->enumerate(), (Ports{{"COM7", kCp210x}}));
    EXPECT_EQ(probed, (std::vector<std::string>{"COM7", "COM9"}));

    auto empty =
        make_windows_serial_system(std::make_unique<RowsRegistry>(), std::string(), nullptr, probe);
    // An empty list is still a list and replaces the enumeration with nothing; only nullopt lets
    // the registry rows through.
    EXPECT_TRUE(empty->enumerate().empty());

    auto enumerated =
        make_windows_serial_system(std::make_unique<RowsRegistry>(), std::nullopt, nullptr, probe);
    EXPECT_EQ(enumerated->enumerate(), (Ports{{"COM1", "Communications Port"}, {"COM3", kCp210x}}));
}

TEST(SerialSystem, APortNameThatDoesNotExistIsNotPresent) {
    // Relies on the machine that runs the test having no port with this number.
    EXPECT_FALSE(port_exists("COM231"));
    // The system's own enumeration answers without failing, whatever it finds.
    auto registry = system_port_registry();
    (void)merge_port_rows(registry->device_ports(), registry->serialcomm_names());
}

}  // namespace
}  // namespace windows_os
}  // namespace vorlo::platform
