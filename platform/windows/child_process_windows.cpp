// Helper programs on Windows: CreateProcessW with the helper's standard input
// on an anonymous pipe and its standard output on a named pipe read with
// overlapped I/O, so a wait for an answer is one bounded wait on an event
// (anonymous pipes have no overlapped reads, and polling them would cost the
// agent CPU on every sweep). The helper runs in a job object that kills it
// when its last handle closes, so it ends with the agent however the agent
// ends.
#include <windows.h>

#include <atomic>
#include <chrono>

#include "platform/child_process.hpp"
#include "platform/windows/win_text.hpp"

namespace vorlo::platform {

namespace {

using windows_os::error_text;
using windows_os::widen;

std::string last_error() {
    return error_text(GetLastError());
}

// One argument quoted so that the C run-time's parser gives it back unchanged.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() {
        reset();
        return &h_;
    }
    void reset(HANDLE h = nullptr) {
        if (h_ != nullptr) {
            CloseHandle(h_);
        }
        h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
    }
    explicit operator bool() const { return h_ != nullptr; }

  private:
    HANDLE h_ = nullptr;
};

class WindowsChild : public ChildProcess {
  public:
    WindowsChild() { overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~WindowsChild() override {
        input_.reset();
        // A helper that reads its end of input ends by itself; give it 100 ms.
        if (process_ && WaitForSingleObject(process_.get(), 100) != WAIT_OBJECT_0) {
            TerminateProcess(process_.get(), 1);
            WaitForSingleObject(process_.get(), 1000);
        }
        if (pending_) {
            DWORD n = 0;
            CancelIoEx(output_.get(), &overlapped_);
            GetOverlappedResult(output_.get(), &overlapped_, &n, TRUE);
        }
        if (overlapped_.hEvent != nullptr) {
            CloseHandle(overlapped_.hEvent);
        }
    }

    bool write(std::string_view text) override {
        while (!text.empty()) {
            DWORD n = 0;
            const DWORD size = text.size() > 65536 ? 65536 : static_cast<DWORD>(text.size());
            if (!WriteFile(input_.get(), text.data(), size, &n, nullptr) || n == 0) {
                return false;
            }
            text.remove_prefix(n);
        }
        return true;
    }

    Read read_line(std::string& line, double wait_s, std::size_t max_bytes) override {
        using clock = std::chrono::steady_clock;
        const auto deadline =
            clock::now() + std::chrono::duration_cast<clock::duration>(
                               std::chrono::duration<double>(wait_s > 0 ? wait_s : 0));
        for (;;) {
            const std::size_t end = buffer_.find('\n', scanned_);
            if (end != std::string::npos) {
                if (end > max_bytes) {
                    return Read::too_long;
                }
                line.assign(buffer_, 0, end);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                buffer_.erase(0, end + 1);
                scanned_ = 0;
                return Read::line;
            }
            scanned_ = buffer_.size();
            if (buffer_.size() > max_bytes) {
                return Read::too_long;
            }
            if (ended_) {
                return Read::ended;
            }
            if (!pending_) {
                ResetEvent(overlapped_.hEvent);
                if (!ReadFile(output_.get(), chunk_, sizeof chunk_, nullptr, &overlapped_) &&
                    GetLastError() != ERROR_IO_PENDING) {
                    ended_ = true;  // broken pipe: the helper has gone
                    continue;
                }
                pending_ = true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
            if (WaitForSingleObject(overlapped_.hEvent, wait) != WAIT_OBJECT_0) {
                return Read::timeout;  // the read stays pending for the next call
            }
            DWORD n = 0;
            pending_ = false;
            if (!GetOverlappedResult(output_.get(), &overlapped_, &n, FALSE) &&
                GetLastError() != ERROR_MORE_DATA) {
                ended_ = true;  // broken pipe: the helper has gone
                continue;
            }
            buffer_.append(chunk_, n);
        }
    }

    Handle process_;
    Handle job_;
    Handle input_;
    Handle output_;

  private:
    OVERLAPPED overlapped_{};
    char chunk_[65536];
    std::string buffer_;
    std::size_t scanned_ = 0;
    bool pending_ = false;
    bool ended_ = false;
};

std::atomic<unsigned> pipe_counter{0};

}  // namespace

std::unique_ptr<ChildProcess> start_child_process(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        throw ChildProcessError("no program to start");
    }
    auto child = std::make_unique<WindowsChild>();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};

    // The helper's output: a named pipe whose server end (ours) reads overlapped.
    const std::wstring name = L"\\\\.\\pipe\\vorlo-helper-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(pipe_counter++);
    child->output_.reset(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr));
    if (!child->output_) {
        throw ChildProcessError("cannot make a pipe: " + last_error());
    }
    Handle child_out(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!child_out) {
        throw ChildProcessError("cannot open a pipe: " + last_error());
    }
    Handle child_in;
    if (!CreatePipe(child_in.out(), child->input_.out(), &inherit, 0)) {
        throw ChildProcessError("cannot make a pipe: " + last_error());
    }
    SetHandleInformation(child->input_.get(), HANDLE_FLAG_INHERIT, 0);
    Handle null_err(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr));

    child->job_.reset(CreateJobObjectW(nullptr, nullptr));
    if (child->job_) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(child->job_.get(), JobObjectExtendedLimitInformation, &limits,
                                sizeof limits);
    }

    std::wstring command;
    for (const std::string& arg : argv) {
        if (!command.empty()) {
            command.push_back(L' ');
        }
        command += quoted(widen(arg));
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = child_in.get();
    si.hStdOutput = child_out.get();
    si.hStdError = null_err ? null_err.get() : child_out.get();
    PROCESS_INFORMATION pi{};
    // Suspended until it sits in the job, so nothing it starts escapes; no
    // console window of its own.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        throw ChildProcessError("cannot start '" + argv[0] + "': " + last_error());
    }
    child->process_.reset(pi.hProcess);
    Handle thread(pi.hThread);
    if (child->job_ && !AssignProcessToJobObject(child->job_.get(), pi.hProcess)) {
        // Without the job the helper is still ended by the destructor.
        child->job_.reset();
    }
    ResumeThread(pi.hThread);
    return child;
}

std::vector<std::string> sensor_helper_command() {
    // The helper sits beside the agent's own .exe.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return {"sensor-helper.exe"};
        }
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    // The folder (nothing without one), then the name appended to it: GCC 12
    // reports false overflows in the inlined copies of operator+ and of a
    // string made from L"" at -O3.
    std::wstring helper = path.substr(0, slash == std::wstring::npos ? 0 : slash + 1);
    helper.append(L"sensor-helper.exe");
    return {windows_os::narrow(helper)};
}

}  // namespace vorlo::platform
