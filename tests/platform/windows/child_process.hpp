#pragma once
// A program run beside a Windows test, with its standard input and output on
// pipes: the test peer, or (under wine) a Linux program such as vorlo-sim,
// which wine starts as a host process with the same pipes.
#include <windows.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace vorlo::testing {

class ChildProcess {
  public:
    // `command` is a whole command line, program first (quoted when needed).
    explicit ChildProcess(const std::wstring& command) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE child_in = nullptr;
        HANDLE child_out = nullptr;
        if (!CreatePipe(&child_in, &to_child_, &inherit, 0) ||
            !CreatePipe(&from_child_, &child_out, &inherit, 0)) {
            throw std::runtime_error("cannot make pipes");
        }
        SetHandleInformation(to_child_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(from_child_, HANDLE_FLAG_INHERIT, 0);
        HANDLE null_err = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = child_in;
        si.hStdOutput = child_out;
        si.hStdError = null_err;
        std::wstring line = command;
        const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                       CREATE_NO_WINDOW, nullptr, nullptr, &si, &info_);
        const DWORD err = GetLastError();
        CloseHandle(child_in);
        CloseHandle(child_out);
        CloseHandle(null_err);
        if (!ok) {
            throw std::runtime_error("cannot start the program (error " + std::to_string(err) +
                                     ")");
        }
    }
    ~ChildProcess() {
        close_input();
        if (!wait(5.0)) {
            TerminateProcess(info_.hProcess, 1);
            WaitForSingleObject(info_.hProcess, 5000);
        }
        CloseHandle(from_child_);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void write_line(const std::string& text) {
        const std::string line = text + "\n";
        DWORD n = 0;
        WriteFile(to_child_, line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
    }
    void close_input() {
        if (to_child_ != nullptr) {
            CloseHandle(to_child_);
            to_child_ = nullptr;
        }
    }

    // The next line of output without its line end; empty when none came in
    // `seconds` or the output ended.
    std::optional<std::string> read_line(double seconds) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(seconds));
        for (;;) {
            const std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return line;
            }
            DWORD available = 0;
            if (!PeekNamedPipe(from_child_, nullptr, 0, nullptr, &available, nullptr)) {
                return std::nullopt;  // the program ended
            }
            if (available > 0) {
                char chunk[512];
                DWORD n = 0;
                if (!ReadFile(from_child_, chunk, std::min<DWORD>(available, sizeof chunk), &n,
                              nullptr) ||
                    n == 0) {
                    return std::nullopt;
                }
                pending_.append(chunk, n);
                continue;
            }
            if (std::chrono::steady_clock::now() >= until) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // True when the program ended within `seconds`.
    bool wait(double seconds) {
        return WaitForSingleObject(info_.hProcess, static_cast<DWORD>(seconds * 1000)) ==
               WAIT_OBJECT_0;
    }

  private:
    PROCESS_INFORMATION info_{};
    HANDLE to_child_ = nullptr;
    HANDLE from_child_ = nullptr;
    std::string pending_;
};

// The folder of the running test program (the test peer is built beside it).
inline std::wstring program_folder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L"\\/") + 1);
}

inline std::wstring test_peer_command(const std::wstring& args) {
    return L"\"" + program_folder() + L"test_peer.exe\" " + args;
}

}  // namespace vorlo::testing
