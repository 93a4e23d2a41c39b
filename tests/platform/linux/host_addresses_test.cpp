/*
 * Checks how IPv4 addresses are written as text, how long the addresses found for the host name
 * are kept, and that the interface reader can be used repeatedly. The cache tests give
 * HostNameAddresses a fake clock and a scripted resolver, then count the lookups to tell a kept
 * answer from a new one. The resolver and the clock are declared before the cache, so they outlive
 * it. The interface test reads the real machine.
 */
#include "platform/linux/host_addresses.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fake_clock.hpp"

namespace vorlo::platform::linux_os {
namespace {

using Addresses = std::vector<std::string>;

// A resolver whose answers the test sets, counting how often it is asked.
struct ScriptedResolver {
    Addresses answer;
    int asked = 0;
    // The callback holds a pointer to this object, so a later change of answer is seen by the next
    // lookup. The resolver must stay in place while the callback is in use.
    HostNameAddresses::Lookup lookup() {
        return [this] {
            ++asked;
            return answer;
        };
    }
};

TEST(DottedQuad, WritesWhatTheSystemFormatterWrites) {
    for (const char* text :
         {"0.0.0.0", "127.0.0.1", "10.0.12.7", "192.168.100.255", "255.255.255.255"}) {
        in_addr address{};
        ASSERT_EQ(inet_pton(AF_INET, text, &address), 1);
        std::array<unsigned char, 4> octets;
        // s_addr is in network byte order, so copying its bytes gives the octets in reading order
        // on any machine.
        std::memcpy(octets.data(), &address.s_addr, octets.size());
        EXPECT_EQ(dotted_quad(octets), text);
    }
}

TEST(HostNameAddresses, AnswerIsKeptForTenSecondsThenAskedAgain) {
    testing::FakeClock clock;
    ScriptedResolver resolver{{"192.168.1.20"}};
    HostNameAddresses cache(clock, resolver.lookup());

    EXPECT_EQ(cache.addresses(), Addresses{"192.168.1.20"});
    resolver.answer = {"10.0.0.7"};
    clock.advance(9.9);
    EXPECT_EQ(cache.addresses(), Addresses{"192.168.1.20"});
    EXPECT_EQ(resolver.asked, 1);

    clock.advance(0.1);  // 10 s after the lookup: expired
    EXPECT_EQ(cache.addresses(), Addresses{"10.0.0.7"});
    EXPECT_EQ(resolver.asked, 2);
    // The ten seconds start again at the second lookup: this is 15 s after the first one but only
    // 5 s after the second.
    clock.advance(5);
    EXPECT_EQ(cache.addresses(), Addresses{"10.0.0.7"});
    EXPECT_EQ(resolver.asked, 2);
}

// An empty answer is not kept, so the first two calls make two lookups. The third call finds an
// address, and the fourth, 0.3 s later, is served from the cache, which leaves the count at 3.
TEST(HostNameAddresses, FailedLookupIsAskedAgainNextTime) {
    testing::FakeClock clock;
    ScriptedResolver resolver;  // the name does not resolve
    HostNameAddresses cache(clock, resolver.lookup());

    EXPECT_TRUE(cache.addresses().empty());
    clock.advance(0.3);
    EXPECT_TRUE(cache.addresses().empty());
    EXPECT_EQ(resolver.asked, 2);

    resolver.answer = {"192.168.1.20"};
    clock.advance(0.3);
    EXPECT_EQ(cache.addresses(), Addresses{"192.168.1.20"});
    clock.advance(0.3);
    EXPECT_EQ(cache.addresses(), Addresses{"192.168.1.20"});
    EXPECT_EQ(resolver.asked, 3);
}

TEST(HostNameAddresses, ClockGoingBackExpiresTheAnswer) {
    testing::FakeClock clock;
    ScriptedResolver resolver{{"192.168.1.20"}};
    HostNameAddresses cache(clock, resolver.lookup());
    cache.addresses();
    // The answer's age is now -1 s. It counts as expired, since otherwise it could be kept for
    // longer than ten seconds.
    clock.advance(-1);
    cache.addresses();
    EXPECT_EQ(resolver.asked, 2);
}

TEST(InterfaceAddresses, KeptSocketReadsTheSameAddressesEachCall) {
    const InterfaceAddresses up;
    // The free function gives the expected list, so the test needs no knowledge of the machine's
    // addresses, only that they stay the same while it runs.
    const Addresses expected = up_interface_ipv4_addresses();
    EXPECT_EQ(up.addresses(), expected);
    EXPECT_EQ(up.addresses(), expected);  // the socket stays usable
}

}  // namespace
}  // namespace vorlo::platform::linux_os
