#pragma once
// Local IPv4 addresses, put together the same on every system: the host
// name's addresses from the resolver (kept for a while, as the answer seldom
// changes), then those of the interfaces that are up, each address once.
#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.hpp"

namespace vorlo::platform {

// "a.b.c.d" of an IPv4 address given in network order. Written out by hand:
// it runs for every address in every cycle, and the systems' formatters go
// through printf.
inline std::string dotted_quad(const std::array<unsigned char, 4>& octets) {
    std::string text;
    text.reserve(15);
    for (std::size_t i = 0; i < octets.size(); ++i) {
        if (i > 0) {
            text.push_back('.');
        }
        char digits[3];
        const auto res = std::to_chars(digits, digits + sizeof digits, octets[i]);
        text.append(digits, res.ptr);
    }
    return text;
}

// Appends `address` to `list` unless it is empty or listed already.
inline void add_address_once(std::vector<std::string>& list, std::string address) {
    if (!address.empty() && std::find(list.begin(), list.end(), address) == list.end()) {
        list.push_back(std::move(address));
    }
}

// `first` followed by the entries of `second` that are not in it yet; the
// order of each list is kept and no address appears twice.
inline std::vector<std::string> merge_addresses(const std::vector<std::string>& first,
                                                const std::vector<std::string>& second) {
    std::vector<std::string> merged;
    for (const auto& a : first) {
        add_address_once(merged, a);
    }
    for (const auto& a : second) {
        add_address_once(merged, a);
    }
    return merged;
}

// The resolver's answer for the host name, kept for up to kKeepSeconds.
// Resolving the name costs a dozen system calls or more on every sample, and
// the answer seldom changes; the interface addresses are still read on every
// sample. An empty answer (the name does not resolve) is not kept: the next
// sample asks the resolver again, as it would without the cache.
class HostNameAddresses {
  public:
    using Lookup = std::function<std::vector<std::string>()>;
    static constexpr double kKeepSeconds = 10;

    // `lookup` is the system's resolver (or a test's).
    HostNameAddresses(Clock& clock, Lookup lookup) : clock_(clock), lookup_(std::move(lookup)) {}

    // The kept answer while it is younger than kKeepSeconds (by the monotonic
    // clock; a clock that went back counts as expired), else a fresh one.
    const std::vector<std::string>& addresses() {
        const double now = clock_.monotonic();
        if (kept_.empty() || now < asked_at_ || now - asked_at_ >= kKeepSeconds) {
            kept_ = lookup_();
            asked_at_ = now;
        }
        return kept_;
    }

  private:
    Clock& clock_;
    Lookup lookup_;
    std::vector<std::string> kept_;
    double asked_at_ = 0;
};

}  // namespace vorlo::platform
