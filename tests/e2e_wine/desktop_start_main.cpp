// Starts a Start-menu entry (.lnk) as the desktop does, for the end-to-end
// tests under wine: the entry's target, arguments and working folder read
// through the shell's link object, the program started with no console and no
// standard handles of ours. Prints what the entry says, the target's
// subsystem, the started process's id, optionally the client size of its
// window with a given title and whether it has a console, then waits for it
// and ends with its exit status.
// Usage: desktop-start LINK|PROGRAM.exe [WINDOW-TITLE]
#include <objidl.h>
#include <shlobj.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

HANDLE g_out = nullptr;

std::string narrow(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

void line(const std::string& text) {
    const std::string out = text + "\n";
    DWORD written = 0;
    WriteFile(g_out, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

// "gui", "console" or "unknown", from the image's optional header.
std::string subsystem_of(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::vector<char> head(4096);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head.data());
    if (in.gcount() < 512 || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
        dos->e_lfanew > 3000) {
        return "unknown";
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(head.data() + dos->e_lfanew);
    switch (nt->OptionalHeader.Subsystem) {
        case IMAGE_SUBSYSTEM_WINDOWS_GUI:
            return "gui";
        case IMAGE_SUBSYSTEM_WINDOWS_CUI:
            return "console";
        default:
            return "unknown";
    }
}

struct Search {
    DWORD process;
    std::wstring title;
    HWND found;
};

BOOL CALLBACK match(HWND window, LPARAM l) {
    auto* s = reinterpret_cast<Search*>(l);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 255);
    if (owner == s->process && IsWindowVisible(window) && s->title == text) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc < 2) {
        line("usage: desktop-start LINK [WINDOW-TITLE]");
        return 2;
    }
    wchar_t target[MAX_PATH] = {};
    wchar_t arguments[1024] = {};
    wchar_t folder[MAX_PATH] = {};
    int show = SW_SHOWNORMAL;
    const std::wstring given = argv[1];
    if (given.size() > 4 && _wcsicmp(given.c_str() + given.size() - 4, L".exe") == 0) {
        // A program itself, started in the current folder.
        lstrcpynW(target, given.c_str(), MAX_PATH);
    } else {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IShellLinkW* link = nullptr;
        IPersistFile* file = nullptr;
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void**>(&link))) ||
            FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) ||
            FAILED(file->Load(argv[1], STGM_READ))) {
            line("cannot read the link");
            return 2;
        }
        link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
        link->GetArguments(arguments, 1024);
        link->GetWorkingDirectory(folder, MAX_PATH);
        link->GetShowCmd(&show);
    }
    line("target: " + narrow(target));
    line("arguments: " + narrow(arguments));
    line("folder: " + narrow(folder));
    line("subsystem: " + subsystem_of(target));

    // As from Explorer: no console of ours, no standard handles to inherit.
    FreeConsole();
    SetStdHandle(STD_INPUT_HANDLE, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
    std::wstring command = L"\"" + std::wstring(target) + L"\"";
    if (arguments[0] != L'\0') {
        command += L" " + std::wstring(arguments);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(target, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder[0] != L'\0' ? folder : nullptr, &startup, &process)) {
        line("cannot start: error " + std::to_string(GetLastError()));
        return 2;
    }
    line("started: " + std::to_string(process.dwProcessId));
    WaitForInputIdle(process.hProcess, 10000);
    if (argc >= 3) {
        Search search{process.dwProcessId, argv[2], nullptr};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (search.found == nullptr && std::chrono::steady_clock::now() < until &&
               WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
            EnumWindows(match, reinterpret_cast<LPARAM>(&search));
        }
        if (search.found != nullptr) {
            RECT client{};
            GetClientRect(search.found, &client);
            line("window: " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
            // The button "Close", when there is one.
            if (HWND button = FindWindowExW(search.found, nullptr, L"Button", L"Close")) {
                RECT r{};
                GetWindowRect(button, &r);
                line("button: " + std::to_string(r.right - r.left) + "x" +
                     std::to_string(r.bottom - r.top));
            }
            const UINT dpi = GetDpiForWindow(search.found);
            line("dpi: " + std::to_string(dpi));
        } else {
            line("window: none");
        }
    }
    // A process with a console can be attached to; one without cannot.
    const bool console = AttachConsole(process.dwProcessId) != FALSE;
    if (console) {
        FreeConsole();
    }
    line(std::string("console: ") + (console ? "yes" : "none"));
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    line("exit: " + std::to_string(status));
    return static_cast<int>(status);
}
