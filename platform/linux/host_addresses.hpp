#pragma once
// Local IPv4 addresses on Linux: the resolver and the interfaces that are up
// (platform/local_addresses.hpp puts them together).
#include <string>
#include <vector>

#include "platform/local_addresses.hpp"

namespace vorlo::platform::linux_os {

// The host name's IPv4 addresses in resolver order; empty when the name does
// not resolve.
std::vector<std::string> resolver_ipv4_addresses();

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
