// The Windows floor of scripts/measure-cycle-windows: the system calls one
// monitor cycle cannot do without, and nothing else. Not a product program.
//
//   measure-floor-win.exe COMn...
//
// One pass: the system times (CPU load) and the memory status; per port the
// interface table and the adapter addresses (the network sample), then three
// frames written to the port, each answered by one line (read as the agent
// reads: the queued count, then what is queued, else one byte with a 200 ms
// timeout); the local time; a look for the frame-rate section once a second
// and a host-name lookup every 10 s, as the agent makes them; then 0.3 s of
// sleep. Until Ctrl+C (SIGINT under wine). The peer answers every line; it
// counts the passes, so counting costs the floor nothing.
//
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <netioapi.h>
#include <iphlpapi.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile LONG g_stop = 0;

BOOL WINAPI on_console_event(DWORD /*event*/) {
    InterlockedExchange(&g_stop, 1);
    return TRUE;
}

HANDLE open_port(const char* name) {
    const std::string path = std::string("\\\\.\\") + name;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return h;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(h, &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fOutX = dcb.fInX = FALSE;
    SetCommState(h, &dcb);
    COMMTIMEOUTS t{};
    t.ReadTotalTimeoutConstant = 200;
    t.WriteTotalTimeoutConstant = 5000;
    SetCommTimeouts(h, &t);
    PurgeComm(h, PURGE_RXCLEAR);
    return h;
}

// Reads until a line end; false after 5 s without one.
bool read_line(HANDLE h) {
    char buf[256];
    for (int slices = 0; slices < 25;) {
        DWORD errors = 0;
        COMSTAT stat{};
        if (!ClearCommError(h, &errors, &stat)) {
            return false;
        }
        const DWORD want =
            stat.cbInQue > 0 ? (stat.cbInQue < sizeof buf ? stat.cbInQue : sizeof buf) : 1;
        DWORD got = 0;
        if (!ReadFile(h, buf, want, &got, nullptr)) {
            return false;
        }
        if (got == 0) {
            ++slices;
        } else if (std::memchr(buf, '\n', got) != nullptr) {
            return true;
        }
    }
    return false;
}

void network_sample() {
    MIB_IF_TABLE2* table = nullptr;
    if (GetIfTable2(&table) == NO_ERROR && table != nullptr) {
        volatile ULONG64 sum = 0;
        for (ULONG i = 0; i < table->NumEntries; ++i) {
            sum = sum + table->Table[i].InOctets + table->Table[i].OutOctets;
        }
        FreeMibTable(table);
    }
    static std::vector<unsigned char> buffer(15000);
    ULONG size = static_cast<ULONG>(buffer.size());
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                             GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
    if (GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                             reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                             &size) == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(size);
        GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                             reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
}

void host_name_lookup() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) {
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
        freeaddrinfo(found);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: measure-floor-win COMn...\n");
        return 2;
    }
    SetConsoleCtrlHandler(on_console_event, TRUE);
    WSADATA wsa{};
    WSAStartup(MAKEWORD(2, 2), &wsa);
    std::vector<HANDLE> ports;
    for (int i = 1; i < argc; ++i) {
        HANDLE h = open_port(argv[i]);
        if (h == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "floor: cannot open %s (error %lu)\n", argv[i], GetLastError());
            return 1;
        }
        ports.push_back(h);
    }
    char status[217];
    char core[120];
    char gpu[60];
    std::memset(status, 'S', sizeof status);
    std::memset(core, 'C', sizeof core);
    std::memset(gpu, 'G', sizeof gpu);
    status[sizeof status - 1] = core[sizeof core - 1] = gpu[sizeof gpu - 1] = '\n';
    const char* frames[] = {status, core, gpu};
    const DWORD sizes[] = {sizeof status, sizeof core, sizeof gpu};

    std::printf("READY\n");
    std::fflush(stdout);
    unsigned long long pass = 0;
    while (g_stop == 0) {
        FILETIME idle{};
        FILETIME kernel{};
        FILETIME user{};
        GetSystemTimes(&idle, &kernel, &user);
        MEMORYSTATUSEX memory{};
        memory.dwLength = sizeof memory;
        GlobalMemoryStatusEx(&memory);
        if (pass % 33 == 0) {
            host_name_lookup();
        }
        if (pass % 3 == 0) {
            HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, L"RTSSSharedMemoryV2");
            if (section != nullptr) {
                CloseHandle(section);
            }
        }
        SYSTEMTIME now{};
        GetLocalTime(&now);
        for (std::size_t p = 0; p < ports.size() && g_stop == 0; ++p) {
            network_sample();
            if (p == 0) {
                Sleep(300);
            }
            for (int f = 0; f < 3; ++f) {
                DWORD written = 0;
                if (!WriteFile(ports[p], frames[f], sizes[f], &written, nullptr) ||
                    !read_line(ports[p])) {
                    std::fprintf(stderr, "floor: no reply on port %zu\n", p + 1);
                    return 1;
                }
            }
        }
        ++pass;
    }
    for (HANDLE h : ports) {
        CloseHandle(h);
    }
    std::printf("passes %llu\n", pass);
    return 0;
}
