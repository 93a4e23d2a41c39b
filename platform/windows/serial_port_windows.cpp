// A COM port: exclusive, 115200 8N1 without flow control, checked writes and
// line reads bounded in time.
//
// Exclusivity: the port is opened with share mode 0, which Windows turns into
// "access denied" for any second opener. Wine does not: a second CreateFile
// with share mode 0 succeeds. So a named mutex per port comes first: while
// one of our programs holds a port, the mutex exists and a second opener of
// ours (in this process or another) is told that the port is busy, on both
// systems. The mutex carries the claims' own security (named_claim.hpp), so
// an elevated holder and a normal opener see each other's; a mutex that may
// not be opened ("access denied") is held by another all the same.
//
// What makes a serial port: a handle that GetCommState accepts. Vendor and
// framework-based serial drivers that register their device as of unknown
// type get FILE_TYPE_UNKNOWN from GetFileType, so the file type decides
// nothing.
//
// DTR and RTS are asserted, as an ordinary open leaves them: the device's
// firmware expects that.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cwctype>

#include "common/protocol.hpp"
#include "platform/windows/named_claim.hpp"
#include "platform/windows/serial_windows.hpp"
#include "platform/windows/win_text.hpp"

namespace vorlo::platform::windows_os {

namespace {

using Kind = SerialError::Kind;

// A reply line longer than this is no reply of the device.
constexpr std::size_t kMaxLineBytes = 64 * 1024;
// Bytes taken from the input queue in one read.
constexpr unsigned long kChunk = 4096;
// Longest wait of one read for the first byte. Under wine a read that is
// already waiting when the device goes away sleeps on to its timeout, so the
// wait is cut into slices with the queue check between them: a hang-up is
// seen within a slice, as on Windows (where the read fails at once).
constexpr unsigned long kWaitSliceMs = 200;

std::string seconds_text(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", seconds);
    return buf;
}

// Errors that mean the device is gone: Windows reports a removed USB adapter
// as one of these, wine a closed pseudo-terminal as ERROR_NOT_READY.
bool hang_up_error(unsigned long err) {
    switch (err) {
        case ERROR_ACCESS_DENIED:
        case ERROR_BAD_UNIT:
        case ERROR_NOT_READY:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_OPERATION_ABORTED:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_INVALID_HANDLE:
            return true;
        default:
            return false;
    }
}

class WindowsSerialPort final : public SerialPort {
  public:
    WindowsSerialPort(std::string name, std::unique_ptr<CommDevice> device, double timeout_s,
                      MonotonicNow now)
        : name_(std::move(name)),
          device_(std::move(device)),
          timeout_s_(timeout_s),
          now_(std::move(now)) {}

    const std::string& name() const override { return name_; }
    double read_timeout() const override { return timeout_s_; }

    void write(std::string_view bytes) override {
        const double deadline = deadline_from_now();
        while (!bytes.empty()) {
            const unsigned long left = left_ms(deadline);
            if (left == 0) {
                throw stalled();
            }
            const auto size =
                static_cast<unsigned long>(std::min<std::size_t>(bytes.size(), 0x10000000));
            unsigned long written = 0;
            unsigned long err = 0;
            if (!device_->write(bytes.data(), size, left, written, err)) {
                if (hang_up_error(err)) {
                    throw disconnected();
                }
                throw SerialError(Kind::Io, "write to " + name_ + " failed: " + error_text(err));
            }
            if (written == 0 && left_ms(deadline) == 0) {
                throw stalled();
            }
            bytes.remove_prefix(std::min<std::size_t>(written, bytes.size()));
        }
    }

    std::string read_line() override {
        const double deadline = deadline_from_now();
        for (;;) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end + 1);
                buffer_.erase(0, end + 1);
                check_ascii(line);
                return line;
            }
            if (buffer_.size() > kMaxLineBytes) {
                buffer_.clear();
                throw SerialError(Kind::Io, "reply from " + name_ + " has no line end");
            }
            const unsigned long left = left_ms(deadline);
            if (left == 0) {
                // A byte above 127 says more about the fault than the wait.
                check_ascii(buffer_);
                throw SerialError(Kind::Timeout, "no reply from " + name_ + " within " +
                                                     seconds_text(timeout_s_) + " s");
            }
            const unsigned long queued = queued_bytes();
            const unsigned long want = queued > 0 ? std::min(queued, kChunk) : 1;
            const unsigned long wait = queued > 0 ? left : std::min(left, kWaitSliceMs);
            char chunk[kChunk];
            unsigned long got = 0;
            unsigned long err = 0;
            if (!device_->read(chunk, want, wait, got, err)) {
                if (hang_up_error(err)) {
                    throw disconnected();
                }
                throw SerialError(Kind::Io, "read from " + name_ + " failed: " + error_text(err));
            }
            buffer_.append(chunk, std::min(got, want));
            if (got == 0) {
                // Nothing came: the slice ended, or (under wine) the device
                // went away, which reads as no bytes; the queue check tells.
                (void)queued_bytes();
            }
        }
    }

  private:
    unsigned long queued_bytes() {
        unsigned long count = 0;
        unsigned long err = 0;
        if (!device_->queued(count, err)) {
            // The handle is ours and open: a failure is the device's.
            throw disconnected();
        }
        return count;
    }

    SerialError disconnected() const {
        return SerialError(Kind::HangUp, "device disconnected from " + name_);
    }

    SerialError stalled() const {
        return SerialError(Kind::Io,
                           "write to " + name_ + " stalled for " + seconds_text(timeout_s_) + " s");
    }

    double deadline_from_now() const { return now_() + std::min(timeout_s_, 86400.0); }

    // Milliseconds left until `deadline`, rounded up; 0 when past.
    unsigned long left_ms(double deadline) const {
        const double left = std::ceil((deadline - now_()) * 1000.0);
        return left <= 0 ? 0 : static_cast<unsigned long>(std::min(left, 86400000.0));
    }

    void check_ascii(std::string_view bytes) const {
        try {
            check_reply_ascii(bytes);
        } catch (const NonAsciiReply& e) {
            throw SerialError(Kind::NonAscii, name_ + ": " + e.what());
        }
    }

    std::string name_;
    std::unique_ptr<CommDevice> device_;
    double timeout_s_;
    MonotonicNow now_;
    std::string buffer_;  // bytes read but not yet returned
};

// The communications calls on an open handle, which it owns with the mutex.
class HandleDevice final : public CommDevice {
  public:
    HandleDevice(HANDLE port, HANDLE mutex) : port_(port), mutex_(mutex) {}
    ~HandleDevice() override {
        CloseHandle(port_);
        CloseHandle(mutex_);  // the last handle: the port is free for others
    }
    HandleDevice(const HandleDevice&) = delete;
    HandleDevice& operator=(const HandleDevice&) = delete;

    bool queued(unsigned long& count, unsigned long& error) override {
        DWORD errors = 0;
        COMSTAT stat{};
        if (!ClearCommError(port_, &errors, &stat)) {
            error = GetLastError();
            return false;
        }
        count = stat.cbInQue;
        return true;
    }

    bool read(char* data, unsigned long size, unsigned long timeout_ms, unsigned long& got,
              unsigned long& error) override {
        if (!set_timeouts(timeout_ms, timeouts_.WriteTotalTimeoutConstant, error)) {
            return false;
        }
        DWORD n = 0;
        if (!ReadFile(port_, data, size, &n, nullptr)) {
            error = GetLastError();
            return false;
        }
        got = n;
        return true;
    }

    bool write(const char* data, unsigned long size, unsigned long timeout_ms,
               unsigned long& written, unsigned long& error) override {
        if (!set_timeouts(timeouts_.ReadTotalTimeoutConstant, timeout_ms, error)) {
            return false;
        }
        DWORD n = 0;
        if (!WriteFile(port_, data, size, &n, nullptr)) {
            error = GetLastError();
            return false;
        }
        written = n;
        return true;
    }

  private:
    // Reads wait for their bytes up to a total time, with no interval rule;
    // the same for writes. Set only when they change.
    bool set_timeouts(DWORD read_ms, DWORD write_ms, unsigned long& error) {
        if (have_timeouts_ && timeouts_.ReadTotalTimeoutConstant == read_ms &&
            timeouts_.WriteTotalTimeoutConstant == write_ms) {
            return true;
        }
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = 0;
        t.ReadTotalTimeoutMultiplier = 0;
        t.ReadTotalTimeoutConstant = std::max<DWORD>(read_ms, 1);
        t.WriteTotalTimeoutMultiplier = 0;
        t.WriteTotalTimeoutConstant = std::max<DWORD>(write_ms, 1);
        if (!SetCommTimeouts(port_, &t)) {
            error = GetLastError();
            return false;
        }
        timeouts_ = t;
        have_timeouts_ = true;
        return true;
    }

    HANDLE port_;
    HANDLE mutex_;
    COMMTIMEOUTS timeouts_{};
    bool have_timeouts_ = false;
};

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::wstring mutex_name(const std::string& name) {
    std::wstring key = widen(name);
    for (wchar_t& c : key) {
        c = c == L'\\' ? L'_' : static_cast<wchar_t>(std::towupper(c));
    }
    return L"Global\\vorlo-serial-" + key;
}

SerialError busy(const std::string& name) {
    return SerialError(Kind::Busy, "serial port " + name + " is busy: another program is using it");
}

void configure(HANDLE port, const std::string& name) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!accepted_as_serial(GetFileType(port), GetCommState(port, &dcb) != FALSE)) {
        throw SerialError(Kind::NotSerial, "cannot open " + name + ": not a serial port");
    }
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(port, &dcb)) {
        throw SerialError(
            Kind::Open, "cannot configure serial port " + name + ": " + error_text(GetLastError()));
    }
    // Bytes that arrived before we opened belong to no request of ours.
    PurgeComm(port, PURGE_RXCLEAR | PURGE_RXABORT);
}

}  // namespace

std::unique_ptr<SerialPort> make_port(std::string name, std::unique_ptr<CommDevice> device,
                                      double read_timeout_s, MonotonicNow now) {
    return std::make_unique<WindowsSerialPort>(std::move(name), std::move(device), read_timeout_s,
                                               std::move(now));
}

SerialError::Kind port_claim_failure(ClaimOutcome claim) {
    return claim == ClaimOutcome::held ? Kind::Busy : Kind::Open;
}

SerialError::Kind port_open_failure(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return Kind::NotFound;
        // A COM port that another program holds answers "access denied":
        // Windows has no per-user permission on ports to tell apart.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return Kind::Busy;
        default:
            return Kind::Open;
    }
}

bool accepted_as_serial(unsigned long /*file_type*/, bool comm_state_read) {
    return comm_state_read;
}

std::unique_ptr<SerialPort> open_serial_port(const std::string& name, double read_timeout_s) {
    NamedClaim claim(mutex_name(name));
    if (claim.outcome() != ClaimOutcome::mine) {
        if (port_claim_failure(claim.outcome()) == Kind::Busy) {
            throw busy(name);
        }
        throw SerialError(Kind::Open,
                          "cannot open serial port " + name + ": " + error_text(claim.error()));
    }
    HANDLE port = CreateFileW(device_path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        switch (port_open_failure(err)) {
            case Kind::NotFound:
                throw SerialError(Kind::NotFound, "serial port " + name + " not found");
            case Kind::Busy:
                throw busy(name);
            default:
                throw SerialError(Kind::Open,
                                  "cannot open serial port " + name + ": " + error_text(err));
        }
    }
    // Closes both from here on.
    auto device = std::make_unique<HandleDevice>(port, claim.release());
    configure(port, name);
    return make_port(name, std::move(device), read_timeout_s, steady_seconds);
}

}  // namespace vorlo::platform::windows_os
