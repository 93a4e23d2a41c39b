#pragma once
// Local IPv4 addresses: the host name's addresses from the resolver, then
// those of the interfaces that are up.
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.hpp"

namespace vorlo::platform::linux_os {

// `first` followed by the entries of `second` that are not in it yet; the
// order of each list is kept and no address appears twice.
std::vector<std::string> merge_addresses(const std::vector<std::string>& first,
                                         const std::vector<std::string>& second);

// The host name's IPv4 addresses in resolver order; empty when the name does
// not resolve.
std::vector<std::string> resolver_ipv4_addresses();

// The resolver's answer for the host name, kept for up to kKeepSeconds.
// Resolving the name costs a dozen system calls (host name, hosts file, a
// netlink dump) on every sample, and the answer seldom changes; the interface
// addresses are still read on every sample. An empty answer (the name does
// not resolve) is not kept: the next sample asks the resolver again, as it
// would without the cache.
class HostNameAddresses {
  public:
    using Lookup = std::function<std::vector<std::string>()>;
    static constexpr double kKeepSeconds = 10;

    explicit HostNameAddresses(Clock& clock, Lookup lookup = resolver_ipv4_addresses);

    // The kept answer while it is younger than kKeepSeconds (by the monotonic
    // clock; a clock that went back counts as expired), else a fresh one.
    const std::vector<std::string>& addresses();

  private:
    Clock& clock_;
    Lookup lookup_;
    std::vector<std::string> kept_;
    double asked_at_ = 0;
};

// IPv4 addresses of the interfaces that are up, in the system's order.
std::vector<std::string> up_interface_ipv4_addresses();
// The same through `sock`, an open AF_INET datagram socket.
std::vector<std::string> up_interface_ipv4_addresses(int sock);

// up_interface_ipv4_addresses through one socket kept for the object's life,
// which spares a socket and a close per sample; the addresses are still read
// on every call. Without a socket (it could not be opened) each call opens
// its own.
class InterfaceAddresses {
  public:
    InterfaceAddresses();
    ~InterfaceAddresses();
    InterfaceAddresses(const InterfaceAddresses&) = delete;
    InterfaceAddresses& operator=(const InterfaceAddresses&) = delete;

    std::vector<std::string> addresses() const;

  private:
    int sock_;
};

}  // namespace vorlo::platform::linux_os
