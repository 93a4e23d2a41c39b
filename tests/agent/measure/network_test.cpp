/*
 * Runs the network sample against scripted interface counters and a fake clock. The sample picks
 * one interface by name, turns its byte totals into scaled MiB figures, and derives rates from the
 * totals remembered under that interface's name and the time since `tick`. It then stores the new
 * totals, looks up the host address and moves `tick` forward. The order matters: a zero interval
 * stops the sample at the rate division, before totals, address and `tick` are touched.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "agent/measure/system_sample.hpp"
#include "tests/agent/measure/fake_os_counters.hpp"
#include "tests/support/fake_clock.hpp"

namespace vorlo::agent {
namespace {

using platform::NetInterface;

// The test framework builds a new fixture object for each test, so counters, clock and remembered
// totals never leak from one test into the next.
class NetworkSample : public ::testing::Test {
  protected:
    testing::FakeOsCounters os;
    testing::FakeClock clock;
    SystemSample s;

    // Makes the next sample's interval `seconds` long.
    void interval(double seconds) { s.tick = clock.monotonic() - seconds; }
    void sample() { sample_network(s, os, clock); }
};

TEST_F(NetworkSample, WorkedExampleOnEthernet) {
    os.table = {{"Ethernet", 1'234'567'890, 98'765'432}};
    s.old_totals["Ethernet"] = {1'233'567'890, 98'665'432};
    interval(2.0);
    sample();
    EXPECT_EQ(s.networktype, 1);
    // 1,234,567,890 / 1,048,576 is 1177.3759, rounded to 1177.38 and then multiplied by 100. The
    // exact comparison pins that order of rounding and scaling.
    EXPECT_EQ(s.mb_recv, 1177.38 * 100);
    EXPECT_EQ(std::trunc(s.mb_recv), 117738);
    EXPECT_EQ(std::trunc(s.mb_sent), 9419);
    // 1,000,000 bytes are 976.5625 KiB; over 2 s that is 488.28 after rounding, times 10.
    // Truncation then shows 4882, not 4883.
    EXPECT_EQ(s.dl_rate, 488.28 * 10);
    EXPECT_EQ(std::trunc(s.dl_rate), 4882);
    // 100,000 bytes over 2 s round to 48.83 KiB/s. Times 10 this lands just below 488.3 in
    // floating point.
    EXPECT_EQ(s.ul_rate, 488.29999999999995);
    EXPECT_EQ(std::trunc(s.ul_rate), 488);
    EXPECT_EQ(s.old_dldata, 1'234'567'890);
    EXPECT_EQ(s.old_uldata, 98'765'432);
    EXPECT_EQ(s.old_totals["Ethernet"].recv, 1'234'567'890);
    EXPECT_EQ(s.tick, clock.monotonic());
    EXPECT_EQ(s.myip, "192.168.1.20");
}

TEST_F(NetworkSample, ProductJustBelowAWholeNumberShowsOneLess) {
    // 298,845 bytes are 0.285001 MiB, which rounds to 0.29. In doubles, 0.29 * 100 falls just
    // short of 29, so truncation shows 28.
    os.table = {{"Ethernet", 298'845, 0}};
    interval(1.0);
    sample();
    EXPECT_EQ(s.mb_recv, 28.999999999999996);
    EXPECT_EQ(std::trunc(s.mb_recv), 28);
}

TEST_F(NetworkSample, WhichInterfaceSuppliesTheSample) {
    const std::string thai = "\u0e2d\u0e35\u0e40\u0e17\u0e2d\u0e23\u0e4c\u0e40\u0e19\u0e47\u0e15";
    struct Case {
        const char* what;
        std::vector<NetInterface> table;
        int type;
        double recv;  // mb_recv of the chosen interface
    };
    // 1,048,576 bytes are 1 MiB, shown as 100. A name must match, must not contain an excluded
    // word, and must have received something. The table is scanned to its end and a later match
    // replaces an earlier one; within one name the Ethernet rule is tried first.
    const Case cases[] = {
        {"nothing matches", {{"Local Area Connection", 1048576, 1}}, 0, 0},
        {"sent only is skipped", {{"Ethernet", 0, 1048576}}, 0, 0},
        {"Wi-Fi alone", {{"Wi-Fi 2", 1048576, 0}}, 2, 100},
        {"Ethernet anywhere in the name", {{"USB Ethernet adapter #3", 1048576, 0}}, 1, 100},
        {"Thai word for Ethernet", {{thai + " 2", 2097152, 0}}, 1, 200},
        {"Pseudo excluded", {{"Ethernet Pseudo-Interface", 1048576, 0}}, 0, 0},
        {"Loopback excluded", {{"Wi-Fi Loopback", 1048576, 0}}, 0, 0},
        {"later Wi-Fi wins", {{"Ethernet", 1048576, 0}, {"Wi-Fi", 2097152, 0}}, 2, 200},
        {"later Ethernet wins", {{"Wi-Fi", 2097152, 0}, {"Ethernet", 1048576, 0}}, 1, 100},
        {"Ethernet rule before Wi-Fi rule", {{"Ethernet over Wi-Fi", 1048576, 0}}, 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh sample also drops the remembered totals, so no case is measured against the one
        // before.
        s = SystemSample{};
        s.dl_rate = 7;  // every sample starts from zero values
        os.table = c.table;
        interval(1.0);
        sample();
        EXPECT_EQ(s.networktype, c.type);
        EXPECT_EQ(s.mb_recv, c.recv);
        if (c.type == 0) {
            EXPECT_EQ(s.dl_rate, 0);
            EXPECT_EQ(s.ul_rate, 0);
            EXPECT_EQ(s.mb_sent, 0);
        }
        EXPECT_EQ(s.myip, "192.168.1.20");  // the lookup runs in every case
    }
}

TEST_F(NetworkSample, RatesAreTakenPerInterface) {
    s.old_totals["Ethernet"] = {1024, 0};
    s.old_totals["Wi-Fi"] = {1024, 0};
    os.table = {{"Ethernet", 2048, 0}, {"Wi-Fi", 4096, 512}};
    interval(1.0);
    sample();
    // Wi-Fi is measured against its own previous totals, not Ethernet's.
    EXPECT_EQ(s.networktype, 2);
    // (4096 - 1024) / 1024 is 3 KiB/s, times 10. Measured against the Ethernet row just scanned,
    // it would be 2 KiB/s and show 20.
    EXPECT_EQ(s.dl_rate, 30);
    EXPECT_EQ(s.ul_rate, 5);
    // Totals are stored for each matching interface, including the one that did not supply the
    // sample.
    EXPECT_EQ(s.old_totals["Ethernet"].recv, 2048);
    EXPECT_EQ(s.old_dldata, 4096);

    // Nothing moved since: both rates are 0 (one shared pair of previous
    // totals would give Wi-Fi 2048 bytes and Ethernet a negative rate).
    interval(2.0);
    sample();
    EXPECT_EQ(s.dl_rate, 0);
    EXPECT_EQ(s.ul_rate, 0);
}

TEST_F(NetworkSample, FirstSampleMeasuresFromTheClockZeroPoint) {
    testing::FakeClock zero;  // reads 1000 s
    os.table = {{"Ethernet", 1024 * 1000, 0}};
    // The sample is untouched, with no earlier totals and a `tick` of zero, so the whole counter
    // is spread over the clock's full reading.
    sample_network(s, os, zero);
    EXPECT_EQ(s.dl_rate, 10);  // 1000 KiB over 1000 s
}

TEST_F(NetworkSample, FailingLookupKeepsTheAddressButEndsTheScan) {
    os.table = {{"Ethernet", 1048576, 0}};
    os.lookup_fails = true;
    interval(1.0);
    sample();
    EXPECT_EQ(s.networktype, 1);
    EXPECT_EQ(s.myip, "255.255.255.255");
    EXPECT_EQ(s.tick, clock.monotonic());  // the scan had ended

    os.lookup_fails = false;
    os.addresses = {"127.0.1.1", "127.0.0.1"};
    s.myip = "10.0.0.5";
    // Without this the interval would be zero and the sample would stop before reaching the
    // lookup.
    clock.advance(1.0);
    sample();
    EXPECT_EQ(os.lookups, 2);
    EXPECT_EQ(s.myip, "10.0.0.5");  // loopback addresses only

    os.addresses = {"127.0.1.1", "192.168.7.2", "10.1.1.1"};
    clock.advance(1.0);
    sample();
    EXPECT_EQ(s.myip, "192.168.7.2");
}

TEST_F(NetworkSample, ZeroIntervalSkipsTheRestOfTheSample) {
    os.table = {{"Ethernet", 1048576, 1048576}};
    s.tick = clock.monotonic();
    const double tick = s.tick;
    sample();
    EXPECT_EQ(s.networktype, 1);
    EXPECT_EQ(s.mb_recv, 100);  // computed before the failing division
    EXPECT_EQ(s.mb_sent, 100);
    EXPECT_EQ(s.dl_rate, 0);
    EXPECT_EQ(s.old_dldata, 0);  // counters not stored
    // As `tick` stays put, the next sample measures from the same starting point and not from this
    // attempt.
    EXPECT_EQ(s.tick, tick);
    EXPECT_EQ(os.lookups, 0);
    EXPECT_EQ(s.myip, "255.255.255.255");
}

}  // namespace
}  // namespace vorlo::agent
