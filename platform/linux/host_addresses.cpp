#include "platform/linux/host_addresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace vorlo::platform::linux_os {

namespace {

std::string dotted(const sockaddr* addr) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) {
        return {};
    }
    return text;
}

void add_once(std::vector<std::string>& list, std::string address) {
    if (!address.empty() && std::find(list.begin(), list.end(), address) == list.end()) {
        list.push_back(std::move(address));
    }
}

}  // namespace

std::vector<std::string> merge_addresses(const std::vector<std::string>& first,
                                         const std::vector<std::string>& second) {
    std::vector<std::string> merged;
    for (const auto& a : first) {
        add_once(merged, a);
    }
    for (const auto& a : second) {
        add_once(merged, a);
    }
    return merged;
}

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
            add_once(list, dotted(a->ai_addr));
        }
    }
    ::freeaddrinfo(found);
    return list;
}

std::vector<std::string> up_interface_ipv4_addresses() {
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) {
        return {};
    }
    std::vector<std::string> list;
    for (const ifaddrs* i = all; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET &&
            (i->ifa_flags & IFF_UP) != 0) {
            add_once(list, dotted(i->ifa_addr));
        }
    }
    ::freeifaddrs(all);
    return list;
}

}  // namespace vorlo::platform::linux_os
