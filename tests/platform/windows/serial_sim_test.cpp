// The COM port against the device emulator under wine: the Linux vorlo-sim
// (from the Linux build) makes a pseudo-terminal and links it as
// $WINEPREFIX/dosdevices/comN, which wine serves as the port COMN.
//
// The emulator is found through VORLO_LINUX_SIM, else in the Linux build's
// bin folder beside the Windows build (build/bin/vorlo-sim). Wine runs a Linux program named in
// CreateProcess as a host process, but gives it /dev/null for standard input
// and output, not our pipes: so the emulator is started by the host shell,
// reads its commands from a file that the test appends to (through tail -f)
// and writes its lines to a file that the test reads.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/windows/serial_windows.hpp"
#include "platform/windows/wine_host.hpp"
#include "tests/platform/windows/child_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorlo::platform::windows_os {
namespace {

using Kind = SerialError::Kind;
using testing::ChildProcess;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// The Linux path of a Windows path, by wine's own mapping.
std::string unix_path(const std::wstring& windows_path) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    const auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (to_unix == nullptr) {
        return {};
    }
    char* path = to_unix(windows_path.c_str());
    if (path == nullptr) {
        return {};
    }
    std::string out = path;
    HeapFree(GetProcessHeap(), 0, path);
    return out;
}

// The Linux folder of wine's device names.
std::string dosdevices() {
    std::string prefix = env("WINEPREFIX");
    if (prefix.empty()) {
        prefix = env("HOME") + "/.wine";
    }
    return prefix + "/dosdevices";
}

// The emulator as a Windows path ("Z:/..." for a Linux path). Without the
// variable: the Linux build's bin folder seen from this program's
// (build/windows/bin to build/bin).
std::string sim_path() {
    std::string path = env("VORLO_LINUX_SIM");
    if (path.empty()) {
        const std::wstring here = testing::program_folder();
        path = std::string(here.begin(), here.end()) + "..\\..\\bin\\vorlo-sim";
    }
    if (path.rfind('/', 0) == 0) {
        path.insert(0, "Z:");
    }
    return path;
}

// A port number no other test process uses now, away from the usual COM1 to
// COM9: claimed by a named mutex that lives as long as the claim.
class PortClaim {
  public:
    PortClaim() {
        for (int n = 50; n < 250; ++n) {
            const std::wstring name = L"Global\\vorlo-test-com" + std::to_wstring(n);
            HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
            if (h != nullptr && GetLastError() != ERROR_ALREADY_EXISTS) {
                mutex_ = h;
                number_ = n;
                return;
            }
            if (h != nullptr) {
                CloseHandle(h);
            }
        }
        throw std::runtime_error("no free port number");
    }
    ~PortClaim() { CloseHandle(mutex_); }
    PortClaim(const PortClaim&) = delete;
    PortClaim& operator=(const PortClaim&) = delete;
    int number() const { return number_; }

  private:
    HANDLE mutex_ = nullptr;
    int number_ = 0;
};

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// vorlo-sim started through the host's shell, with files for its input and output.
class LinuxSim {
  public:
    LinuxSim(const std::string& args, const std::string& link) : link_(link) {
        commands_ = dir_.path() / "commands";
        output_ = dir_.path() / "output";
        std::ofstream(commands_).flush();
        const std::string script = "tail -n +1 -f '" + unix_path(commands_.wstring()) + "' | '" +
                                   unix_path(wide(sim_path())) + "' --quiet --link '" + link +
                                   "' " + args + " > '" + unix_path(output_.wstring()) + "' 2>&1";
        std::wstring command = L"Z:\\bin\\sh -c \"" + wide(script) + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &si, &pi)) {
            throw std::runtime_error("cannot start the host shell");
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    ~LinuxSim() {
        command("quit");
        // The emulator removes its link when it ends; a last line then ends tail.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (GetFileAttributesA(unix_link_as_windows().c_str()) != INVALID_FILE_ATTRIBUTES &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        command("");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    LinuxSim(const LinuxSim&) = delete;
    LinuxSim& operator=(const LinuxSim&) = delete;

    void command(const std::string& line) {
        std::ofstream out(commands_, std::ios::app | std::ios::binary);
        out << line << "\n";
    }

    // Waits until the output holds `line` as a whole line.
    bool wait_for(const std::string& line, double seconds) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(seconds));
        for (;;) {
            const std::string text = std::string(1, '\n').append(read_all(output_));
            if (text.find("\n" + line + "\n") != std::string::npos) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

  private:
    std::string unix_link_as_windows() const { return "Z:" + link_; }

    testing::TempDir dir_;
    std::filesystem::path commands_;
    std::filesystem::path output_;
    std::string link_;
};

class SimPort : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(running_under_wine()) << "these tests drive a Linux emulator under wine";
        const std::string sim = sim_path();
        ASSERT_NE(GetFileAttributesA(sim.c_str()), INVALID_FILE_ATTRIBUTES)
            << "no Linux vorlo-sim at " << sim << " (build the Linux tree or set VORLO_LINUX_SIM)";
        ASSERT_FALSE(unix_path(wide(sim)).empty());
        claim_ = std::make_unique<PortClaim>();
        name_ = "COM" + std::to_string(claim_->number());
    }
    void TearDown() override { sim_.reset(); }

    void start(const std::string& args = "") {
        const std::string link = dosdevices() + "/com" + std::to_string(claim_->number());
        sim_ = std::make_unique<LinuxSim>(args, link);
        ASSERT_TRUE(sim_->wait_for("READY", 30)) << "vorlo-sim did not start";
    }

    std::unique_ptr<SerialPort> open(double timeout = 5.0) {
        return open_serial_port(name_, timeout);
    }

    template <typename F>
    static Kind error_of(F&& f, std::string* message = nullptr) {
        try {
            f();
        } catch (const SerialError& e) {
            if (message != nullptr) {
                *message = e.what();
            }
            return e.kind();
        }
        ADD_FAILURE() << "no SerialError";
        return Kind::Open;
    }

    std::unique_ptr<PortClaim> claim_;
    std::string name_;
    std::unique_ptr<LinuxSim> sim_;
};

TEST_F(SimPort, ALineWithItsCrLf) {
    start();
    auto port = open();
    port->write("!#@#@");
    EXPECT_EQ(port->read_line(), "VORLO3-1.6-2\r\n");
    port->write("!#@#@");
    EXPECT_EQ(port->read_line(), "VORLO3-1.6-2\r\n");
}

TEST_F(SimPort, ARequestInTwoWritesAndAReplyOfSeveralLines) {
    start("--version-replies N+text:VORLO3-1.6-2+ACK");
    auto port = open();
    port->write("!#@");
    port->write("#@");
    EXPECT_EQ(port->read_line(), "N\r\n");
    EXPECT_EQ(port->read_line(), "VORLO3-1.6-2\r\n");
    EXPECT_EQ(port->read_line(), "ACK\r\n");
}

TEST_F(SimPort, AByteAbove127) {
    start("--version-replies nonascii");
    auto port = open();
    port->write("!#@#@");
    EXPECT_EQ(error_of([&] { port->read_line(); }), Kind::NonAscii);
}

TEST_F(SimPort, NoReplyRunsIntoTheTimeout) {
    start("--version-replies silent");
    auto port = open(0.3);
    port->write("!#@#@");
    const auto t0 = std::chrono::steady_clock::now();
    std::string message;
    EXPECT_EQ(error_of([&] { port->read_line(); }, &message), Kind::Timeout);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(message, "no reply from " + name_ + " within 0.3 s");
    EXPECT_GE(waited, 0.29);
    EXPECT_LT(waited, 3.0);
}

TEST_F(SimPort, UnplugIsAHangUpForReadsAndWrites) {
    start();
    auto port = open();
    port->write("!#@#@");
    EXPECT_EQ(port->read_line(), "VORLO3-1.6-2\r\n");
    sim_->command("unplug");
    ASSERT_TRUE(sim_->wait_for("UNPLUG 0", 10));
    std::string message;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of([&] { port->read_line(); }, &message), Kind::HangUp);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 3.0);
    EXPECT_EQ(message, "device disconnected from " + name_);
    EXPECT_EQ(error_of([&] { port->write("!#@#@"); }), Kind::HangUp);
}

TEST_F(SimPort, AHangUpWhileWaitingForTheReply) {
    start("--version-replies hangup");
    auto port = open();
    port->write("!#@#@");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of([&] { port->read_line(); }), Kind::HangUp);
    // Seen while waiting, long before the 5 s bound.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
}

TEST_F(SimPort, ASecondOpenerIsToldThePortIsBusy) {
    start();
    {
        auto port = open();
        EXPECT_EQ(error_of([&] { open(); }), Kind::Busy);
    }
    ChildProcess busy_check(testing::test_peer_command(L"open " + wide(name_)));
    EXPECT_EQ(busy_check.read_line(30), "open");  // the port is free once closed
    ASSERT_TRUE(busy_check.wait(10));
    {
        auto port = open();
        ChildProcess peer(testing::test_peer_command(L"open " + wide(name_)));
        EXPECT_EQ(peer.read_line(30), "busy");
        port->write("!#@#@");
        EXPECT_EQ(port->read_line(), "VORLO3-1.6-2\r\n");
    }
}

TEST_F(SimPort, PortsThatDoNotExist) {
    start();
    const std::string missing = "COM" + std::to_string(claim_->number() + 1000);
    std::string message;
    EXPECT_EQ(error_of([&] { open_serial_port(missing, 1.0); }, &message), Kind::NotFound);
    EXPECT_EQ(message, "serial port " + missing + " not found");

    class NoRows final : public PortRegistry {
        std::vector<PortInfo> device_ports() override { return {}; }
        std::vector<std::string> serialcomm_names() override { return {}; }
    };
    auto system = make_windows_serial_system(
        std::make_unique<NoRows>(),
        name_ + "|Silicon Labs CP210x USB to UART Bridge;" + missing + "|USB-SERIAL CH340",
        nullptr);
    const auto ports = system->enumerate();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].name, name_);
    EXPECT_EQ(ports[0].description, "Silicon Labs CP210x USB to UART Bridge");
}

}  // namespace
}  // namespace vorlo::platform::windows_os
