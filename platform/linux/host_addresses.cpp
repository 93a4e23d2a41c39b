/*
 * Collects local IPv4 addresses from two sources, the resolver and the kernel's interface list, as
 * dotted text without repeats. The interface query runs in the overload that takes a socket; the
 * other callers only differ in where that socket comes from and who closes it. System failures
 * yield an empty or shorter list, not an exception.
 */
#include "platform/linux/host_addresses.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>

namespace vorlo::platform::linux_os {

namespace {

// "a.b.c.d" of an IPv4 socket address.
std::string dotted(const sockaddr* addr) {
    std::array<unsigned char, 4> octets;
    std::memcpy(octets.data(), &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr,
                octets.size());
    return dotted_quad(octets);
}

}  // namespace

std::vector<std::string> resolver_ipv4_addresses() {
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0) {
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0) {
        return {};
    }
    std::vector<std::string> list;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
            add_address_once(list, dotted(a->ai_addr));
        }
    }
    ::freeaddrinfo(found);
    // The list holds its own strings, so it outlives the resolver's chain freed above.
    return list;
}

std::vector<std::string> up_interface_ipv4_addresses() {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        return {};
    }
    auto list = up_interface_ipv4_addresses(sock);
    ::close(sock);
    return list;
}

// The socket is borrowed: it is used for the queries and left open for the caller.
std::vector<std::string> up_interface_ipv4_addresses(int sock) {
    // SIOCGIFCONF lists the IPv4 addresses alone; getifaddrs would also dump
    // every link with its statistics, several times the cost.
    std::vector<std::string> list;
    // Room for 64 entries, which bounds what one call can report. The kernel sets ifc_len to the
    // bytes it filled, so two addresses at 40 bytes per entry give 80 / 40 = 2.
    ifreq reqs[64];
    ifconf conf{};
    conf.ifc_len = sizeof reqs;
    conf.ifc_req = reqs;
    if (::ioctl(sock, SIOCGIFCONF, &conf) == 0) {
        const auto count = static_cast<std::size_t>(conf.ifc_len) / sizeof(ifreq);
        for (std::size_t i = 0; i < count; ++i) {
            if (reqs[i].ifr_addr.sa_family != AF_INET) {
                continue;
            }
            const std::string address = dotted(&reqs[i].ifr_addr);
            // A separate request is needed because the flags share a union with the address;
            // asking through the original entry would overwrite it.
            ifreq flags{};
            std::memcpy(flags.ifr_name, reqs[i].ifr_name, sizeof flags.ifr_name);
            if (::ioctl(sock, SIOCGIFFLAGS, &flags) == 0 && (flags.ifr_flags & IFF_UP) != 0) {
                add_address_once(list, address);
            }
        }
    }
    return list;
}

// A failed open leaves -1 here and does not throw; addresses() tests for that.
InterfaceAddresses::InterfaceAddresses() : sock_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

InterfaceAddresses::~InterfaceAddresses() {
    if (sock_ >= 0) {
        ::close(sock_);
    }
}

std::vector<std::string> InterfaceAddresses::addresses() const {
    return sock_ >= 0 ? up_interface_ipv4_addresses(sock_) : up_interface_ipv4_addresses();
}

}  // namespace vorlo::platform::linux_os
