#pragma once
// Local IPv4 addresses on Windows: the host name's addresses from the
// resolver (kept 10 s, as the answer seldom changes), then those of the
// adapters that are up.
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.hpp"

namespace vorlo::platform::windows_os {

// `first` followed by the entries of `second` that are not in it yet.
std::vector<std::string> merge_addresses(const std::vector<std::string>& first,
                                         const std::vector<std::string>& second);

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

// The resolver's answer, kept for up to kKeepSeconds by the monotonic clock;
// an empty answer is not kept.
class HostNameAddresses {
  public:
    using Lookup = std::function<std::vector<std::string>()>;
    static constexpr double kKeepSeconds = 10;

    explicit HostNameAddresses(Clock& clock, Lookup lookup = resolver_ipv4_addresses);
    const std::vector<std::string>& addresses();

  private:
    Clock& clock_;
    Lookup lookup_;
    std::vector<std::string> kept_;
    double asked_at_ = 0;
};

}  // namespace vorlo::platform::windows_os
