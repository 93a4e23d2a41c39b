// The serial system's environment: the port list that replaces the
// enumeration and the reply wait bound.
#include <pty.h>
#include <unistd.h>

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

// A folder whose files stand for present ports.
class TempDir {
  public:
    // The file is empty and no terminal, so a listed port counts as present by its existence. The
    // full path is returned, ready for use in a list.
    std::string touch(const std::string& name) const {
        std::ofstream(dir_.path() / name) << "";
        return path(name);
    }
    std::string path(const std::string& name) const { return dir_ / name; }

  private:
    vorlo::testing::ScratchDir dir_;
};

TEST(ParsePortList, TakesEntriesInOrderAndSkipsEmptyOnes) {
    struct Case {
        const char* list;
        std::vector<PortInfo> expected;
    };
    // White space around both parts is trimmed, the order is kept and duplicates stay. An entry
    // needs a name but no description: "/dev/pts/3" is taken, "|CH340" is not. Since the first bar
    // splits, "/dev/pts/3|a|b" has the description "a|b".
    const Case cases[] = {
        {"", {}},
        {";;", {}},
        {"/dev/pts/3|Silicon Labs CP210x USB to UART Bridge",
         {{"/dev/pts/3", "Silicon Labs CP210x USB to UART Bridge"}}},
        {"/dev/pts/4|USB-SERIAL CH340;/dev/pts/3|CP210x",
         {{"/dev/pts/4", "USB-SERIAL CH340"}, {"/dev/pts/3", "CP210x"}}},
        {";/dev/pts/3|CH340;;", {{"/dev/pts/3", "CH340"}}},
        {"/dev/pts/3", {{"/dev/pts/3", ""}}},  // no "|": no description
        {"/dev/pts/3|", {{"/dev/pts/3", ""}}},
        {"|CH340;/dev/pts/5|CH340", {{"/dev/pts/5", "CH340"}}},  // no name: skipped
        {" /dev/pts/3 | CH340 ; /dev/pts/4|x", {{"/dev/pts/3", "CH340"}, {"/dev/pts/4", "x"}}},
        {"/dev/pts/3|a|b", {{"/dev/pts/3", "a|b"}}},  // first "|" splits
        {"/dev/pts/3|CH340;/dev/pts/3|CH340", {{"/dev/pts/3", "CH340"}, {"/dev/pts/3", "CH340"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_port_list(c.list), c.expected) << "list: " << c.list;
    }
}

TEST(ReadTimeout, TakesPositiveSecondsElseTheDefault) {
    struct Case {
        const char* value;
        double expected;
    };
    // The whole value must be a number, so "2s" gives the default and not 2, while spaces around
    // it are allowed. Zero, negative, infinite and NaN values give the default as well, which
    // keeps the wait positive and finite.
    const Case cases[] = {
        {nullptr, 5.0}, {"", 5.0},     {"2", 2.0},   {"0.25", 0.25}, {" 1.5 ", 1.5},
        {"0", 5.0},     {"-1", 5.0},   {"abc", 5.0}, {"2s", 5.0},    {"inf", 5.0},
        {"nan", 5.0},   {"1e-1", 0.1}, {"30", 30.0},
    };
    for (const Case& c : cases) {
        // The null case needs its own text, since a null char pointer must not be streamed.
        EXPECT_DOUBLE_EQ(read_timeout_from_env(c.value), c.expected)
            << "value: " << (c.value != nullptr ? c.value : "(unset)");
    }
    EXPECT_EQ(kDefaultReadTimeoutSeconds, 5.0);
}

TEST(SerialSystem, AListedPortIsEnumeratedOnlyWhileItExists) {
    TempDir dir;
    const std::string a = dir.touch("a");
    const std::string c = dir.touch("c");
    // Entry b is listed from the start although its file does not exist yet. It stands between a
    // and c to show that a port which appears later takes its place from the list.
    const std::string list = a + "|CH340;" + dir.path("b") + "|CP210x;" + c + "|USB Serial";
    // The sysfs root does not exist, so what is found can come from the list alone.
    auto system = make_linux_serial_system(dir.path("no-sysfs"), list.c_str(), nullptr);

    const std::vector<PortInfo> both = {{a, "CH340"}, {c, "USB Serial"}};
    // The same system object is asked three times while the files change, so existence has to be
    // checked on each call and not once at creation.
    EXPECT_EQ(system->enumerate(), both);
    dir.touch("b");  // plugged in
    const std::vector<PortInfo> all = {{a, "CH340"}, {dir.path("b"), "CP210x"}, {c, "USB Serial"}};
    EXPECT_EQ(system->enumerate(), all);
    fs::remove(a);  // unplugged
    const std::vector<PortInfo> last = {{dir.path("b"), "CP210x"}, {c, "USB Serial"}};
    EXPECT_EQ(system->enumerate(), last);
}

TEST(SerialSystem, AnEmptyListReplacesTheEnumerationWithNothing) {
    TempDir dir;
    // The list is an empty string here and not null, which the next test passes to go without a
    // list.
    auto system = make_linux_serial_system(dir.path("sys"), "", nullptr);
    EXPECT_TRUE(system->enumerate().empty());
}

TEST(SerialSystem, OpensPortsWithTheBoundFromTheEnvironment) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // The third argument is the raw text of the setting; 0.15 differs from the 5 second default,
    // so the message shows which of the two reached the port.
    auto system = make_linux_serial_system("/sys", nullptr, "0.15");
    auto port = system->open(name);
    try {
        // Nothing is written to the master, so the call waits out the bound and must throw.
        port->read_line();
        ADD_FAILURE() << "read_line returned without a line";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.kind(), SerialError::Kind::Timeout);
        EXPECT_NE(std::string(e.what()).find("0.15 s"), std::string::npos) << e.what();
    }
    // Closes the port while the pty still exists, ahead of the two raw descriptors.
    port.reset();
    ::close(slave);
    ::close(master);
}

}  // namespace
}  // namespace vorlo::platform
