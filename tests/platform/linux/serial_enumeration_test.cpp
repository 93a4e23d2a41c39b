// Serial port enumeration over sysfs trees built in a temporary folder, laid
// out like the kernel's: /sys/class/tty/<name> is a link into /sys/devices,
// and the tty's "device" link points at its parent device.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/serial_linux.hpp"
#include "tests/platform/linux/serial_test_helpers.hpp"

namespace vorlo::platform {
namespace {

namespace fs = std::filesystem;

// Expected name for the CP210x rows. It is a string_view, so filling a PortInfo from it takes the
// explicit std::string conversion seen further down.
constexpr std::string_view kCp210x = "Silicon Labs CP210x USB to UART Bridge";

// Each public method adds one kind of tty to the tree. A USB tty takes two steps: usb_device()
// writes the id files and returns the device folder, which usb_serial_tty() or acm_tty() then
// hangs the tty under. The folder goes away with the object, so it must outlive the enumeration.
class SysfsTree {
  public:
    // The class/tty folder has to exist before a tty is added, because creating a symlink does not
    // create its parent folders.
    SysfsTree() : root_(scratch_.path()) { fs::create_directories(root_ / "class" / "tty"); }

    const fs::path& root() const { return root_; }

    // A USB device at bus port `port` ("1-2") with the given attributes; an
    // empty product string leaves the "product" file out.
    fs::path usb_device(const std::string& port, const std::string& vendor,
                        const std::string& product, const std::string& product_string) {
        // The devices share one chain of parents and differ in the last component, so "1-2"
        // becomes .../usb1/1-2. The tty methods reuse that component to name the interface,
        // "1-2:1.0".
        const fs::path dir = root_ / "devices/pci0000:00/0000:00:14.0/usb1" / port;
        fs::create_directories(dir);
        // The attributes end in a line feed, so the enumeration has to strip it before it matches
        // or reports an id: the file holds "10c4\n" and the expected vendor is "10c4".
        write(dir / "idVendor", vendor + "\n");
        write(dir / "idProduct", product + "\n");
        write(dir / "manufacturer", "Maker\n");
        if (!product_string.empty()) {
            write(dir / "product", product_string + "\n");
        }
        return dir;
    }

    // A usb-serial adapter's tty: device/interface/ttyUSBn/tty/ttyUSBn; a
    // `driver` is bound to the usb-serial port.
    void usb_serial_tty(const fs::path& usb, const std::string& tty,
                        const std::string& driver = "") {
        // For device 1-2 and ttyUSB2 the port folder is 1-2/1-2:1.0/ttyUSB2 and the tty folder is
        // 1-2/1-2:1.0/ttyUSB2/tty/ttyUSB2. The "device" link leads to the port folder, and
        // idVendor lies two levels above that.
        const fs::path port_dev = usb / (usb.filename().string() + ":1.0") / tty;
        tty_at(port_dev / "tty" / tty, port_dev);
        bind(port_dev, "usb-serial", driver);
    }

    // A CDC ACM tty: device/interface/tty/ttyACMn, its device is the interface.
    void acm_tty(const fs::path& usb, const std::string& tty, const std::string& driver = "") {
        // One level less than a usb-serial adapter: for 1-5 and ttyACM1 the tty is
        // 1-5/1-5:1.0/tty/ttyACM1, and idVendor lies one level above the linked device. The walk
        // up must cope with both depths.
        const fs::path interface = usb / (usb.filename().string() + ":1.0");
        tty_at(interface / "tty" / tty, interface);
        bind(interface, "usb", driver);
    }

    // A ttySn under `parent` ("pnp0/00:05"), bound to `driver`; type "" leaves
    // the type attribute out.
    void uart_tty(const std::string& tty, const std::string& parent, const std::string& driver,
                  const std::string& type) {
        // No idVendor is written on this path, so a tty made here has no USB ids, even when its
        // name is ttyUSBn.
        const fs::path device = root_ / "devices" / parent;
        const fs::path dir = tty_at(device / "tty" / tty, device);
        if (!type.empty()) {
            write(dir / "type", type + "\n");
        }
        // The driver is linked without the empty check of bind(), so callers pass a real driver
        // name. Its last component is what the enumeration reports, "serial" for ttyS0.
        const fs::path drv = root_ / "bus/platform/drivers" / driver;
        fs::create_directories(drv);
        link(drv, device / "driver");
    }

    // A tty without a device (consoles, pseudo-terminals).
    void virtual_tty(const std::string& tty) {
        // There is no "device" link here, which is what sets these entries apart from the ttys
        // made by tty_at().
        const fs::path dir = root_ / "devices/virtual/tty" / tty;
        fs::create_directories(dir);
        link(dir, root_ / "class/tty" / tty);
    }

  private:
    void bind(const fs::path& device, const std::string& bus, const std::string& driver) {
        // Without a driver link the port is expected to report an empty driver.
        if (driver.empty()) {
            return;
        }
        const fs::path drv = root_ / "bus" / bus / "drivers" / driver;
        fs::create_directories(drv);
        link(drv, device / "driver");
    }

    // Makes the tty folder first, because both the "device" link and a later driver link need
    // their parent folders. The device is an ancestor of the tty folder, so create_directories()
    // makes it as well, and bind() can rely on it once this has run.
    fs::path tty_at(const fs::path& dir, const fs::path& device) {
        fs::create_directories(dir);
        write(dir / "dev", "188:0\n");
        link(device, dir / "device");
        // The class entry takes its name from the last path component, which is the port name that
        // appears after /dev/.
        link(dir, root_ / "class/tty" / dir.filename());
        return dir;
    }

    static void link(const fs::path& target, const fs::path& at) {
        // Looks at the link itself, not at its target. A second call for the same place keeps the
        // first target, where creating the link again would throw.
        if (fs::is_symlink(at)) {
            return;  // several ttys on one device share its links
        }
        // The target is written relative to the folder that holds the link, as sysfs does:
        // class/tty/ttyS0 gets ../../devices/pnp0/00:05/tty/ttyS0.
        fs::create_directory_symlink(fs::relative(target, at.parent_path()), at);
    }

    static void write(const fs::path& file, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the tree is read.
        std::ofstream(file) << text;
    }

    // Must stay above root_: members are initialised in the order of declaration, and root_ is
    // copied from this folder's path.
    vorlo::testing::ScratchDir scratch_;
    fs::path root_;
};

TEST(DescribeUsbChip, NamesTheChipFamilyOrFallsBackToTheProductString) {
    struct Case {
        const char* vendor;
        const char* product;
        const char* product_string;
        std::string_view expected;
    };
    // A known id pair decides the name even when the device has a product string, so 10c4:ea60
    // ignores "CP2102 USB to UART Bridge Controller". An unknown pair gives the product string
    // with outer white space removed, and an empty one gives "USB Serial Device".
    const Case cases[] = {
        {"10c4", "ea60", "CP2102 USB to UART Bridge Controller", kCp210x},
        {"10c4", "ea61", "", kCp210x},
        {"10c4", "ea63", "", kCp210x},
        {"10C4", "EA70", "", kCp210x},  // sysfs writes lower case; take either
        {"10c4", "ea71", "", kCp210x},
        {"10c4", "ea7a", "", kCp210x},
        {"10c4", "ea7b", "", kCp210x},
        {"1a86", "7523", "USB Serial", "USB-SERIAL CH340"},
        {"1a86", "7522", "", "USB-SERIAL CH340"},
        {"1a86", "5523", "", "USB-SERIAL CH341A"},
        {"1a86", "55d4", "USB Single Serial", "USB-Enhanced-SERIAL CH9102"},
        {"0403", "6001", "FT232R USB UART", "FT232R USB UART"},
        {"10c4", "8a2a", "Zigbee Stick", "Zigbee Stick"},  // Silicon Labs, not a CP210x id
        {"2341", "0043", "  Arduino Uno \n", "Arduino Uno"},
        {"0403", "6001", "", "USB Serial Device"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe_usb_chip(c.vendor, c.product, c.product_string), c.expected)
            << c.vendor << ":" << c.product;
    }
}

TEST(NaturalOrder, ComparesDigitRunsAsNumbers) {
    // Plain character order would put ttyACM10 before ttyACM9, since '1' sorts below '9'. The
    // letters still decide first, so ttyS2 comes before ttyUSB0.
    const std::vector<std::string> sorted = {"ttyACM0", "ttyACM1", "ttyACM9", "ttyACM10", "ttyS0",
                                             "ttyS2",   "ttyUSB0", "ttyUSB2", "ttyUSB10"};
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        for (std::size_t j = 0; j < sorted.size(); ++j) {
            // Checks the 81 ordered pairs, including each name against itself. Equal names must
            // compare false, as std::sort requires of its comparison.
            EXPECT_EQ(natural_less(sorted[i], sorted[j]), i < j) << sorted[i] << " " << sorted[j];
        }
    }
}

TEST(EnumerateSysfs, DescribesEachAdapterInNaturalOrder) {
    SysfsTree tree;
    // Neither the order of creation nor the bus port follows the tty numbers: 1-1 holds ttyUSB10
    // and 1-3 holds ttyUSB0. The expected order can therefore come from sorting by name alone.
    tree.usb_serial_tty(tree.usb_device("1-1", "1a86", "7523", "USB Serial"), "ttyUSB10");
    tree.usb_serial_tty(tree.usb_device("1-2", "10c4", "ea60", "CP2102N USB to UART Bridge"),
                        "ttyUSB2");
    tree.usb_serial_tty(tree.usb_device("1-3", "1a86", "55d4", "USB Single Serial"), "ttyUSB0");
    tree.usb_serial_tty(tree.usb_device("1-4", "0403", "6001", "FT232R USB UART"), "ttyUSB1");
    tree.acm_tty(tree.usb_device("1-5", "2341", "0043", "Arduino Uno"), "ttyACM1");
    tree.acm_tty(tree.usb_device("1-6", "cafe", "4001", ""), "ttyACM0");
    // These two have class entries but no device, and they are absent from the expected list.
    tree.virtual_tty("tty0");
    tree.virtual_tty("ptmx");

    const std::vector<PortInfo> expected = {
        {"/dev/ttyACM0", "USB Serial Device"},          {"/dev/ttyACM1", "Arduino Uno"},
        {"/dev/ttyUSB0", "USB-Enhanced-SERIAL CH9102"}, {"/dev/ttyUSB1", "FT232R USB UART"},
        {"/dev/ttyUSB2", std::string(kCp210x)},         {"/dev/ttyUSB10", "USB-SERIAL CH340"},
    };
    // The comparison covers name and description, so a wrong id or driver would pass here; the
    // next test looks at those.
    EXPECT_EQ(enumerate_sysfs(tree.root()), expected);
}

TEST(EnumerateSysfs, EachPortCarriesItsUsbIdsAndDriver) {
    SysfsTree tree;
    // The ids are written in upper case and expected back as 1a86 and 55d4, so the enumeration
    // normalises them.
    tree.usb_serial_tty(tree.usb_device("1-1", "1A86", "55D4", "USB Single Serial"), "ttyUSB0",
                        "ch341-uart");
    tree.usb_serial_tty(tree.usb_device("1-2", "10c4", "ea60", ""), "ttyUSB1", "cp210x");
    tree.acm_tty(tree.usb_device("1-3", "1a86", "55d4", ""), "ttyACM0", "cdc_acm");
    // The two ids are judged separately: "60010" is dropped for its length while the vendor 0403
    // is kept, and the port stays listed.
    tree.usb_serial_tty(tree.usb_device("1-4", "0403", "60010", "Odd"), "ttyUSB2");  // not 4 digits
    tree.uart_tty("ttyS0", "pnp0/00:05", "serial", "4");
    tree.uart_tty("ttyUSB3", "platform/odd", "usbserial", "");  // no USB device above

    // PortInfo's test comparison leaves out the ids and the driver, so these fields are copied
    // into a row of their own with a memberwise comparison.
    struct Row {
        std::string name, vendor, product, driver;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    for (const PortInfo& p : enumerate_sysfs(tree.root())) {
        rows.push_back({p.name, p.usb_vendor, p.usb_product, p.driver});
    }
    const std::vector<Row> expected = {
        {"/dev/ttyACM0", "1a86", "55d4", "cdc_acm"},
        {"/dev/ttyS0", "", "", "serial"},
        {"/dev/ttyUSB0", "1a86", "55d4", "ch341-uart"},
        {"/dev/ttyUSB1", "10c4", "ea60", "cp210x"},
        {"/dev/ttyUSB2", "0403", "", ""},
        {"/dev/ttyUSB3", "", "", "usbserial"},
    };
    // Has to stop the test on a mismatch, because the loop below indexes both vectors with the
    // same i.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i], expected[i]) << rows[i].name << " " << rows[i].vendor << ":"
                                        << rows[i].product << " " << rows[i].driver;
    }
}

TEST(EnumerateSysfs, ListsBuiltInPortsOnlyWithARealUart) {
    SysfsTree tree;
    tree.uart_tty("ttyS0", "pnp0/00:05", "serial", "4");               // a 16550A
    tree.uart_tty("ttyS1", "platform/serial8250", "serial8250", "0");  // placeholder
    // Shares its device folder with ttyS1, so the driver link already exists and is left as it is.
    // Without a type the driver decides: serial8250 is left out here, while ttyS3 on "serial" is
    // listed.
    tree.uart_tty("ttyS2", "platform/serial8250", "serial8250", "");   // no type: by driver
    tree.uart_tty("ttyS3", "pnp0/00:06", "serial", "");
    const std::vector<PortInfo> expected = {
        {"/dev/ttyS0", "Communications Port"},
        {"/dev/ttyS3", "Communications Port"},
    };
    EXPECT_EQ(enumerate_sysfs(tree.root()), expected);
}

TEST(EnumerateSysfs, AMissingOrEmptyTreeListsNothing) {
    SysfsTree tree;
    // Here class/tty exists and is empty; in the next check the root itself is absent. Both must
    // give an empty list and not an exception.
    EXPECT_TRUE(enumerate_sysfs(tree.root()).empty());
    EXPECT_TRUE(enumerate_sysfs(tree.root() / "absent").empty());
}

TEST(EnumerateSysfs, AUsbTtyWithoutAUsbDeviceAboveIsStillListed) {
    SysfsTree tree;
    // The walk up stops at the root instead of reading outside the tree.
    tree.uart_tty("ttyUSB0", "platform/odd", "usbserial", "");
    // The description follows the tty's name when no USB device is found: ttyUSB0 gets the general
    // USB text, where a ttySn gets "Communications Port".
    const std::vector<PortInfo> expected = {{"/dev/ttyUSB0", "USB Serial Device"}};
    EXPECT_EQ(enumerate_sysfs(tree.root()), expected);
}

}  // namespace
}  // namespace vorlo::platform
