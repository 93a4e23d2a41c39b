// The Linux serial port against pseudo-terminals: the test holds the master
// side and plays the device.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/serial_linux.hpp"
#include "tests/platform/linux/serial_test_helpers.hpp"

namespace vorlo::platform {
namespace {

using Kind = SerialError::Kind;
using namespace std::chrono_literals;

// In seconds. It also shows up in the timeout message as "0.2 s", so a new value means a new
// expected text in the timeout test.
constexpr double kShortTimeout = 0.2;

// Makes a fresh pty for each test. The port under test opens the slave by its path,
// device_writes() and device_reads() work on the master, and slave_ is a second descriptor through
// which the tests look at the terminal's settings.
class PtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // openpty() takes no length for the name, so the buffer has to be large enough for
        // whatever path it writes.
        char name[256] = {};
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        path_ = name;
    }
    void TearDown() override {
        // The hang-up tests have closed the master by now; the check for -1 makes this second call
        // do nothing.
        close_master();
        if (slave_ >= 0) {
            ::close(slave_);
        }
    }

    // Opens the path anew on each call, and the result owns its own descriptor. Keep the pointer
    // for as long as the port should count as held.
    std::unique_ptr<SerialPort> open(double timeout = kShortTimeout) {
        return open_serial_port(path_, timeout);
    }

    // A short write fails the test. The assertion returns from this helper and not from the
    // calling test, which carries on.
    void device_writes(std::string_view bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Everything the port sent that arrives within a short wait.
    std::string device_reads(std::size_t expected) {
        std::string got;
        char chunk[4096];
        // A read may return any part of what was sent, so chunks are gathered until the count is
        // reached. The result can be longer than asked for if more bytes were waiting.
        while (got.size() < expected) {
            pollfd pfd{master_, POLLIN, 0};
            // The two seconds apply to each chunk, not to the whole transfer. On a timeout the
            // bytes so far are returned, and the caller's comparison shows what is missing.
            if (::poll(&pfd, 1, 2000) <= 0) {
                break;
            }
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            got.append(chunk, static_cast<std::size_t>(n));
        }
        return got;
    }

    void close_master() {
        if (master_ >= 0) {
            ::close(master_);
            // The number may be given to another file once it is closed, so it must not be closed
            // a second time in TearDown().
            master_ = -1;
        }
    }

    // The kind of SerialError that `f` throws; fails the test when it throws none.
    template <typename F>
    static Kind error_of(F&& f, std::string* message = nullptr) {
        // An exception of another type is not caught here and reaches the test framework.
        try {
            f();
        } catch (const SerialError& e) {
            if (message != nullptr) {
                *message = e.what();
            }
            return e.kind();
        }
        ADD_FAILURE() << "no SerialError thrown";
        // The failure is already recorded; this value merely satisfies the return type.
        return Kind::Io;
    }

    int master_ = -1;
    int slave_ = -1;  // kept open by the test, like any other process could
    std::string path_;
};

TEST_F(PtyTest, OpensRaw115200EightNoneOneWithoutFlowControl) {
    auto port = open();
    EXPECT_EQ(port->name(), path_);
    termios tio{};
    // The settings belong to the terminal and not to one descriptor, so slave_ shows what the port
    // has set.
    ASSERT_EQ(tcgetattr(slave_, &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    // ICRNL, INLCR and IGNCR would change or drop line ends, and the IXON group would take the
    // bytes 0x11 and 0x13 out of the data as flow control.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST_F(PtyTest, ReadsLinesAsSentKeepingWhatFollows) {
    auto port = open();
    // Two whole lines and the start of a third arrive in one write, so a single read can bring
    // more than one line. The port must keep what lies past the first line feed for later calls.
    device_writes("1-1.6-2\r\nACK\nO");
    EXPECT_EQ(port->read_line(), "1-1.6-2\r\n");  // CR LF comes back as is
    EXPECT_EQ(port->read_line(), "ACK\n");
    device_writes("K\n");
    EXPECT_EQ(port->read_line(), "OK\n");  // the held "O" starts the next line
}

TEST_F(PtyTest, WaitsForALineSentInTwoWrites) {
    // The long bound leaves ample room for the 50 ms pause, so a slow machine does not turn this
    // into a timeout.
    auto port = open(5.0);
    std::thread device([&] {
        device_writes("AC");
        std::this_thread::sleep_for(50ms);
        device_writes("K\n");
    });
    EXPECT_EQ(port->read_line(), "ACK\n");
    device.join();
}

TEST_F(PtyTest, TimesOutWithoutAWholeLineAndKeepsThePart) {
    auto port = open();
    device_writes("AC");
    std::string message;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of([&] { port->read_line(); }, &message), Kind::Timeout);
    // The bound is 200 ms; 10 ms of slack allow for rounding in the wait. There is no upper limit,
    // as a busy machine may wake the test late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
    EXPECT_NE(message.find(path_), std::string::npos) << message;
    EXPECT_NE(message.find("0.2 s"), std::string::npos) << message;
    device_writes("K\n");
    // The "AC" from the failed call is still held, so a timeout loses no data and the caller may
    // simply read again.
    EXPECT_EQ(port->read_line(), "ACK\n");
}

TEST_F(PtyTest, RejectsALineWithAByteAbove127) {
    auto port = open();
    // The escape ends before the K, which is not a hexadecimal digit, so the line is the bytes A,
    // C, 0xC3 and K.
    device_writes("AC\xC3K\nOK\n");
    std::string message;
    EXPECT_EQ(error_of([&] { port->read_line(); }, &message), Kind::NonAscii);
    EXPECT_NE(message.find("0xC3"), std::string::npos) << message;
    EXPECT_EQ(port->read_line(), "OK\n");  // the bad line was consumed whole
}

TEST_F(PtyTest, ReportsANonAsciiPartLineRatherThanTheTimeout) {
    auto port = open();
    device_writes("\xFF");
    EXPECT_EQ(error_of([&] { port->read_line(); }), Kind::NonAscii);
}

TEST_F(PtyTest, GivesUpOnALineWithoutEnd) {
    auto port = open(5.0);
    // Past 64 KiB without a line feed no reply of the device is coming.
    std::thread device([&] { device_writes(std::string(64 * 1024 + 2, 'x')); });
    // The thread sends 65538 bytes, two more than 64 KiB. The port gives up on the length, with a
    // kind that differs from the Timeout a silent device would cause.
    EXPECT_EQ(error_of([&] { port->read_line(); }), Kind::Io);
    device.join();
}

TEST_F(PtyTest, ReportsHangUpWhenTheDeviceGoesAway) {
    auto port = open(5.0);
    close_master();
    std::string message;
    EXPECT_EQ(error_of([&] { port->read_line(); }, &message), Kind::HangUp);
    EXPECT_NE(message.find("disconnected"), std::string::npos) << message;
    // A write after the failed read reports the same kind, so callers can treat either direction
    // alike.
    EXPECT_EQ(error_of([&] { port->write("!#@#@"); }), Kind::HangUp);
}

TEST_F(PtyTest, ReportsHangUpDuringAWait) {
    auto port = open(5.0);
    // The read is normally already waiting when the master closes, unlike in the test above, where
    // it closes first. The thread changes master_, so it must be joined before TearDown() looks at
    // it.
    std::thread device([&] {
        std::this_thread::sleep_for(50ms);
        close_master();
    });
    EXPECT_EQ(error_of([&] { port->read_line(); }), Kind::HangUp);
    device.join();
}

TEST_F(PtyTest, WritesEveryByte) {
    auto port = open();
    port->write("!#@#@");
    EXPECT_EQ(device_reads(5), "!#@#@");
    // More than the pty's buffer holds: the port must wait for the device to read.
    std::string big(200 * 1024, 'x');
    // Puts a varying digit at every 97th byte, '7' at 97 and '4' at 194, so that a lost or swapped
    // chunk shows up in the comparison and not just in the length.
    for (std::size_t i = 0; i < big.size(); i += 97) {
        big[i] = static_cast<char>('0' + i % 10);
    }
    std::string got;
    // The reader has to run before the write starts, since the write cannot finish until someone
    // drains the master. The string may be looked at once the thread is joined.
    std::thread device([&] { got = device_reads(big.size()); });
    port->write(big);
    device.join();
    EXPECT_EQ(got.size(), big.size());
    // EXPECT_EQ would print both 200 KiB strings on a failure.
    EXPECT_TRUE(got == big);
}

TEST_F(PtyTest, AWriteThatNeverDrainsFailsInsteadOfHanging) {
    auto port = open();
    const std::string big(1024 * 1024, 'x');  // nobody reads the master side
    // A stalled write is reported as Io, not as Timeout, which in these tests stands for a line
    // that did not come.
    EXPECT_EQ(error_of([&] { port->write(big); }), Kind::Io);
}

TEST_F(PtyTest, ASecondOpenerInThisProcessIsBusy) {
    auto port = open();
    std::string message;
    EXPECT_EQ(error_of([&] { open(); }, &message), Kind::Busy);
    EXPECT_NE(message.find("busy"), std::string::npos) << message;
    // The failed opener left the holder's exclusive flag alone.
    int exclusive = 0;
    // The flag belongs to the terminal, so it can be read through slave_ without going through the
    // port.
    ASSERT_EQ(ioctl(slave_, TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0);
    // A second attempt is refused too, which shows that the first refusal did not release the
    // holder's claim.
    EXPECT_EQ(error_of([&] { open(); }), Kind::Busy);
}

TEST_F(PtyTest, ASecondOpenerInAnotherProcessIsBusy) {
    auto port = open();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes: 0 opened, 1 busy, 2 any other failure.
        int code = 2;
        try {
            open_serial_port(path_, kShortTimeout);
            code = 0;
        } catch (const SerialError& e) {
            code = e.kind() == Kind::Busy ? 1 : 2;
        }
        // Leaves without running destructors or flushing the stdio buffers copied from the parent,
        // so the child does not go on as a second test run.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The uid helps to read a failure: a process with CAP_SYS_ADMIN may open a terminal in spite
    // of its exclusive flag, so for root the refusal has to come from something else.
    EXPECT_EQ(WEXITSTATUS(status), 1) << "running as uid " << getuid();
}

TEST_F(PtyTest, ClosingReleasesThePort) {
    open().reset();
    // Starts at 1, so the expected 0 must have been written by the ioctl. The pty is still alive
    // to be asked because slave_ is open.
    int exclusive = 1;
    ASSERT_EQ(ioctl(slave_, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    auto again = open();
    again->write("x");
    EXPECT_EQ(device_reads(1), "x");
}

TEST(SerialOpen, ClassifiesFailures) {
    vorlo::testing::ScratchDir dir;
    std::ofstream(dir.path() / "plain") << "not a tty";

    // Io also stands for "nothing was thrown". None of the checks below expects it, so a port that
    // opens by mistake fails them.
    auto kind_of = [](const std::string& name) {
        try {
            open_serial_port(name, kShortTimeout);
        } catch (const SerialError& e) {
            return e.kind();
        }
        return Kind::Io;
    };
    EXPECT_EQ(kind_of(dir / "ttyUSB9"), Kind::NotFound);
    EXPECT_EQ(kind_of(dir / "plain"), Kind::NotSerial);
    // A character device that is not a terminal, so the type of the file alone does not settle the
    // matter.
    EXPECT_EQ(kind_of("/dev/null"), Kind::NotSerial);
    EXPECT_EQ(kind_of(dir.path()), Kind::NotSerial);  // a directory
}

// Why a port did not open, as a kind the caller can act on; a permission
// failure names the group that owns the device node.
TEST(SerialOpen, ReasonsFromTheSystemsErrorCodes) {
    vorlo::testing::ScratchDir dir;
    const std::string node = (dir.path() / "ttyUSB0").string();
    std::ofstream(node) << "";
    struct stat st {};
    // The group is read back from the file, because it depends on who runs the test and on the
    // folder.
    ASSERT_EQ(::stat(node.c_str(), &st), 0);
    const group* owner = getgrgid(st.st_gid);
    // A group id without an entry in the group database is expected as its decimal number.
    const std::string group_name = owner ? owner->gr_name : std::to_string(st.st_gid);
    // Stops in the middle of the sentence, so the wording after it is free to change. The table
    // below keeps a pointer into this string, which must therefore outlive it.
    const std::string denied = "permission denied (the group " + group_name + " that owns it";
    struct Case {
        int err;
        Kind kind;
        const char* says;
    };
    const Case cases[] = {
        {ENOENT, Kind::NotFound, "not found"},
        {ENXIO, Kind::NotFound, "not found"},
        {EBUSY, Kind::Busy, "busy"},
        {EACCES, Kind::Denied, denied.c_str()},
        {EPERM, Kind::Denied, "permission denied"},
        {ENOTTY, Kind::NotSerial, "not a serial port"},
        {EISDIR, Kind::NotSerial, "not a serial port"},
        {EIO, Kind::Open, "Input/output error"},
    };
    // Calls open_error() directly with each code, so conditions such as EIO need no real device.
    // Each message must name both the reason and the node.
    for (const Case& c : cases) {
        const SerialError e = open_error(node, c.err);
        EXPECT_EQ(e.kind(), c.kind) << c.err;
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(node), std::string::npos) << e.what();
    }
    // A node whose group cannot be told (it has gone): the plain reason.
    EXPECT_STREQ(open_error(dir / "gone", EACCES).what(),
                 ("cannot open serial port " + (dir / "gone") + ": permission denied").c_str());
}

}  // namespace
}  // namespace vorlo::platform
