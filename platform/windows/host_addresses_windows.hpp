#pragma once
// Local IPv4 addresses on Windows: the host name's addresses from the
// resolver (kept 10 s, as the answer seldom changes), then those of the
// adapters that are up.
#include <string>
#include <vector>

#include "platform/local_addresses.hpp"

namespace vorlo::platform::windows_os {

// The host name's IPv4 addresses in resolver order (getaddrinfo); empty when
// the name does not resolve.
std::vector<std::string> resolver_ipv4_addresses();

// One adapter of GetAdaptersAddresses as far as the address list needs it.
struct AdapterRow {
    bool up = false;                // OperStatus is IfOperStatusUp
    std::vector<std::string> ipv4;  // unicast IPv4 addresses, dotted
};
// The addresses of the adapters that are up, in the adapters' order, each once.
std::vector<std::string> up_adapter_addresses(const std::vector<AdapterRow>& rows);
// GetAdaptersAddresses as rows; empty when the call fails.
std::vector<AdapterRow> read_adapter_rows();

}  // namespace vorlo::platform::windows_os
