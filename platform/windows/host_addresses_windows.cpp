// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include "platform/windows/host_addresses_windows.hpp"

#include <array>
#include <cstring>
#include <vector>

namespace vorlo::platform::windows_os {

namespace {

// "a.b.c.d" of an IPv4 socket address.
std::string dotted(const sockaddr* addr) {
    std::array<unsigned char, 4> octets;
    std::memcpy(octets.data(), &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr,
                octets.size());
    return dotted_quad(octets);
}

// Winsock is started once for the process and left running.
bool winsock_ready() {
    // The static's initializer runs once, even with several threads calling; a failed start is
    // remembered too and not tried again.
    static const bool ready = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

}  // namespace

std::vector<std::string> resolver_ipv4_addresses() {
    if (!winsock_ready()) {
        return {};
    }
    char host[256] = {};
    // One byte less than the buffer, so the last zero stays as terminator even if a long name
    // fills the rest.
    if (gethostname(host, sizeof host - 1) != 0) {
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0) {
        return {};
    }
    std::vector<std::string> list;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
            add_address_once(list, dotted(a->ai_addr));
        }
    }
    // The list holds strings of its own, so nothing in it points into the freed entries.
    freeaddrinfo(found);
    return list;
}

std::vector<std::string> up_adapter_addresses(const std::vector<AdapterRow>& rows) {
    std::vector<std::string> list;
    for (const AdapterRow& row : rows) {
        if (!row.up) {
            continue;
        }
        for (const std::string& a : row.ipv4) {
            add_address_once(list, a);
        }
    }
    return list;
}

std::vector<AdapterRow> read_adapter_rows() {
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                             GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
    // The recommended first size; the call says how much it needs when that
    // is not enough (adapters can appear between two calls, hence the loop).
    ULONG size = 15000;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // size goes in as the buffer's length and comes back as the length needed: if 20000 bytes are
    // needed, the first pass fails with 15000 and the second resizes to 20000. A fourth overflow
    // ends the loop with the error still in rc, so no rows are returned.
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    std::vector<AdapterRow> rows;
    if (rc != NO_ERROR) {
        return rows;
    }
    // The adapters and their addresses are linked inside buffer, which must not be resized during
    // this walk.
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr;
         a = a->Next) {
        AdapterRow row;
        // Adapters that are down get a row too; up_adapter_addresses leaves them out.
        row.up = a->OperStatus == IfOperStatusUp;
        for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
            const sockaddr* addr = u->Address.lpSockaddr;
            if (addr != nullptr && addr->sa_family == AF_INET) {
                add_address_once(row.ipv4, dotted(addr));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace vorlo::platform::windows_os
