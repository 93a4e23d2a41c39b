#pragma once
// Local IPv4 addresses: the host name's addresses from the resolver, then
// those of the interfaces that are up.
#include <string>
#include <vector>

namespace vorlo::platform::linux_os {

// `first` followed by the entries of `second` that are not in it yet; the
// order of each list is kept and no address appears twice.
std::vector<std::string> merge_addresses(const std::vector<std::string>& first,
                                         const std::vector<std::string>& second);

// The host name's IPv4 addresses in resolver order; empty when the name does
// not resolve.
std::vector<std::string> resolver_ipv4_addresses();

// IPv4 addresses of the interfaces that are up, in the system's order.
std::vector<std::string> up_interface_ipv4_addresses();

}  // namespace vorlo::platform::linux_os
