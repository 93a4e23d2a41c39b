/*
 * Pins down, character by character, the text frames built for the display devices. A fixture
 * fills one set of records with known values, tests change single fields, and build_status_frame
 * or build_older_frame turns the records into a string that is compared whole, by length or at
 * fixed offsets. The date-time and CPU name fields of those frames are also tested alone through
 * datetime_field and clean_cpu_name. Core and GPU frames take two steps, slots to entries and
 * entries to text. Lengths matter throughout, because one field that grows shifts those behind it.
 */
#include "agent/link/frames.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/text.hpp"

namespace vorlo::agent {
namespace {

// Monday 3 March 2025, 14:05.
std::tm monday_afternoon() {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 stand for March 2025.
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 3;
    t.tm_hour = 14;
    t.tm_min = 5;
    // Set by hand because nothing here derives the weekday from the date.
    t.tm_wday = 1;
    return t;
}

class FramesTest : public ::testing::Test {
  protected:
    // Also called by hand inside tests to undo their changes. It assigns only the fields listed
    // here, so a test that changes another field and then calls it would keep that change.
    void SetUp() override {
        display.currentmode = 1;
        display.currentdisplaymode = 3;
        display.currentdisplaytemp = 1;
        display.currentdisplaymode_2 = 5;
        config.mytimezone = 7;

        snap.cardtype = 1;
        // Fractions are chosen so that cutting and rounding differ: 62.5 must show as 62, and the
        // GPU load 33.9 as 33, not 34.
        snap.gpumem_free = 62.5;
        snap.gpuname = "GTX 1660";
        snap.cpuname = "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz";
        snap.disk1name = "Samsung SSD 970 EVO";
        snap.disk1read = 12;
        snap.disk1readunit = 2;
        snap.disk1write = 345;
        snap.disk1writeunit = 1;
        snap.disk1free = 40;
        snap.disk2name = "WDC";
        snap.disk2read = 0;
        snap.disk2readunit = 0;
        snap.disk2write = 7;
        snap.disk2writeunit = 3;
        snap.disk2free = 99;
        snap.hddcount = 2;

        values.cpuload = 17;
        values.gpuload = 33.9;
        values.gputemp = 61.7;
        values.cputype = 1;
        values.cpucurrentfreq = 3192;
        values.cputemp = 48.6;
        values.showfps = 59.9;
        values.today = monday_afternoon();

        sample.ramusage = 45.67;
        sample.cpucore = 6;
        sample.cputhread = 12;
        sample.mb_recv = 12345.67;
        sample.mb_sent = 890.1;
        sample.dl_rate = 15.5;
        sample.ul_rate = 3.2;
        sample.networktype = 1;
        sample.myip = "192.168.1.23";
    }

    // Called afresh for each frame, so the records are handed over as they stand after a test's
    // latest change.
    FrameSources src() const { return {values, snap, sample, display, config}; }

    // Fields 3 to 23 of the values above, each with the separator in front.
    static std::string fields3to23() {
        // These 177 characters, offsets 7 to 183, are the same for devices 0 to 3 as long as the
        // CPU name comes out alike for each. Field 5 is 45.67 times ten with the fraction cut:
        // 456.
        return std::string("#1")               // 3 cardtype
               + "# 17"                        // 4 cpuload
               + "# 456"                       // 5 free memory, tenths of a percent
               + "# 33"                        // 6 gpuload
               + "#    62"                     // 7 gpumem_free
               + "# 61"                        // 8 gputemp
               + "#GTX 1660       "            // 9 gpuname
               + "#1405030320250"              // 10 date-time
               + "#1"                          // 11 cputype
               + "#  6"                        // 12 cpucore
               + "# 12"                        // 13 cputhread
               + "#   3192"                    // 14 cpucurrentfreq
               + "#   3192"                    // 15 the same again
               + "#Corei7-8700              "  // 16 cpuname, 25 characters
               + "#    48"                     // 17 cputemp
               + "#     12345#       890"      // 18, 19 totals
               + "#        15#         3"      // 20, 21 rates
               + "#1"                          // 22 networktype
               + "#192.168.1.23   ";           // 23 myip
    }

  public:  // the case tables below change the records directly
    // Public because the case lambdas reach the records through a FramesTest&. Protected access
    // from a derived test class does not extend to an object named by its base type, so they would
    // not compile.
    CycleValues values;
    SensorSnapshot snap;
    SystemSample sample;
    DisplayState display;
    AgentConfig config;
};

TEST_F(FramesTest, DeviceOneFrameFieldByField) {
    const std::string expected = std::string("!% 1# 3") + fields3to23()  //
                                 + "#1"                                  // 24 unit
                                 + "#Samsung SSD " + " 12"               // 25, 26
                                 + "#2#345#1" + " 40"                    // 27 to 30
                                 + "WDC         " + "  0"                // 31, 32
                                 + "#0#  7#3" + " 99"                    // 33 to 36
                                 + "2" + "  7" + "   59"                 // 37 to 39
                                 + "@";
    const std::string frame = build_status_frame(src(), 0);
    EXPECT_EQ(frame, expected);
    // 7 characters of head, 177 of shared fields and 65 of disk data and tail make 249.
    EXPECT_EQ(frame.size(), 249u);
}

TEST_F(FramesTest, LaterDeviceFrames) {
    // The mode in field 2 now comes from currentdisplaymode_2. After the shared fields stand one
    // separator, 30 blanks and the end mark: 7 + 177 + 32 = 216.
    EXPECT_EQ(build_status_frame(src(), 1),
              "!% 1# 5" + fields3to23() + "#" + std::string(30, ' ') + "@");
    // SetUp assigns neither the 8 here nor the 1 of the next frame.
    EXPECT_EQ(build_status_frame(src(), 2), "!% 1# 8" + fields3to23() + "#@");
    EXPECT_EQ(build_status_frame(src(), 3), "!% 1# 1" + fields3to23() + "#@");
    EXPECT_EQ(build_status_frame(src(), 1).size(), 216u);
    EXPECT_EQ(build_status_frame(src(), 2).size(), 186u);
    // Device indexes run from 0 to 3; one beyond either end throws instead of falling back to
    // another layout.
    EXPECT_THROW(build_status_frame(src(), 4), FrameError);
    EXPECT_THROW(build_status_frame(src(), -1), FrameError);
}

TEST_F(FramesTest, OlderFrame) {
    const std::string frame = build_older_frame(src());
    // Fields 1 to 10 of the full frame without the leading "!", so a field sits one offset lower
    // than there: the CPU load starts at 9 instead of 10.
    EXPECT_EQ(frame, "% 1# 3#1# 17# 456# 33#    62# 61#GTX 1660       #1405030320250@");
    EXPECT_EQ(frame.size(), 63u);
}

TEST_F(FramesTest, CleanupChainsFollowEachDevice) {
    snap.cpuname = "AMD Ryzen 7 5800H with Radeon Graphics";
    // The CPU name starts at offset 90 and is 25 wide. Device 0 shows the text of cleanup chain 1,
    // device 1 that of chain 2, and devices 2 and 3 that of chain 3.
    EXPECT_EQ(build_status_frame(src(), 0).substr(90, 25), "Ryzen7 5800H             ");
    EXPECT_EQ(build_status_frame(src(), 1).substr(90, 25), "Ryzen7 5800Hs            ");
    EXPECT_EQ(build_status_frame(src(), 2).substr(90, 25), "Ryzen75800HwithRadeonGra ");
    EXPECT_EQ(build_status_frame(src(), 3).substr(90, 25), "Ryzen75800HwithRadeonGra ");
}

TEST_F(FramesTest, NameFieldsKeepTheirWidths) {
    struct Case {
        std::string gpu, cpu, disk;
    };
    // Covers empty names, names longer than their fields, and names whose characters take several
    // bytes in UTF-8.
    const Case cases[] = {
        {"", "", ""},
        {"NVIDIA GeForce RTX 4090 Laptop", std::string(60, 'x'), "A very long disk name here"},
        {"Radeon é ü", "Ryzen 5 — ünïcode @ 4GHz", "Dísk ñame"},
    };
    for (const Case& c : cases) {
        snap.gpuname = c.gpu;
        snap.cpuname = c.cpu;
        snap.disk1name = c.disk;
        snap.disk2name = c.disk;
        const std::string frame = build_status_frame(src(), 0);
        // Counted in characters, because the third case has more bytes than characters and
        // frame.size() would exceed 249.
        EXPECT_EQ(char_count(frame), 249u) << c.gpu;
        // Characters 35-49, 91-115, 188-199 and 214-225 (1-based) are the names.
        const std::string gpu_field = cut_chars(frame, 49).substr(cut_chars(frame, 34).size());
        EXPECT_EQ(char_count(gpu_field), 15u);
        // Takes the first 115 characters and skips the bytes of the first 90. Fixed byte offsets
        // would miss the field once the GPU name before it holds a multi-byte character.
        const std::string cpu_field = cut_chars(frame, 115).substr(cut_chars(frame, 90).size());
        EXPECT_EQ(char_count(cpu_field), 25u);
        // Names are cut to 24 characters and padded to 25, so even the 60-character name ends in a
        // blank.
        EXPECT_EQ(cpu_field.back(), ' ');
    }
    // Brings back the plain ASCII names, so that byte offset 187 is again the start of the first
    // disk name.
    SetUp();
    snap.disk1name = "";
    EXPECT_EQ(build_status_frame(src(), 0).substr(187, 12), std::string(12, ' '));
}

TEST_F(FramesTest, NonAsciiNameIsLongerInBytesThanInCharacters) {
    snap.gpuname = "Radeon é";
    const std::string frame = build_status_frame(src(), 0);
    EXPECT_EQ(char_count(frame), 249u);
    // One byte more than characters: the é takes two bytes, yet the field is padded to 15
    // characters.
    EXPECT_EQ(frame.size(), 250u);
    EXPECT_NE(frame.find("#Radeon é       #"), std::string::npos);
}

TEST_F(FramesTest, OverWideValuesWidenTheFrame) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture and get the fixture as an
        // argument.
        void (*apply)(FramesTest&);
        const char* tail;  // the frame's end from field 37 on, or empty
        std::size_t length;
    };
    const Case cases[] = {
        {"ten disks", [](FramesTest& t) { t.snap.hddcount = 10; }, "10  7   59@", 250},
        {"offset -100", [](FramesTest& t) { t.config.mytimezone = -100; }, "2-100   59@", 250},
        {"offset -99", [](FramesTest& t) { t.config.mytimezone = -99; }, "2-99   59@", 249},
        {"mode 100", [](FramesTest& t) { t.display.currentmode = 100; }, "", 250},
        {"fps 100000", [](FramesTest& t) { t.values.showfps = 100000.5; }, "2  7100000@", 250},
    };
    for (const Case& c : cases) {
        // Undoes the previous case; otherwise the widenings would add up and the lengths would no
        // longer match.
        SetUp();
        c.apply(*this);
        const std::string frame = build_status_frame(src(), 0);
        EXPECT_EQ(frame.size(), c.length) << c.what;
        // The mode stands at the head of the frame, so that case has no tail to compare and relies
        // on the length.
        if (std::string_view(c.tail).size() > 0) {
            EXPECT_TRUE(frame.ends_with(c.tail)) << c.what << ": " << frame;
        }
    }
}

TEST_F(FramesTest, NegativeValuesStayInsideTheirWidth) {
    snap.gpumem_free = -5.9;
    values.cputemp = -12.5;
    const std::string frame = build_status_frame(src(), 0);
    // The fraction is cut toward zero: -5.9 gives -5, where rounding down would give -6. The sign
    // uses up one place of the padding.
    EXPECT_EQ(frame.substr(23, 6), "    -5");
    EXPECT_EQ(frame.substr(116, 6), "   -12");
    EXPECT_EQ(frame.size(), 249u);
}

TEST_F(FramesTest, MemoryShareAndFrameRateTakeTheirWholePart) {
    EXPECT_EQ(build_status_frame(src(), 0).substr(14, 4), " 456");  // 45.67 %
    values.showfps = 59.9;
    EXPECT_EQ(build_status_frame(src(), 0).substr(243, 5), "   59");
    sample.ramusage = 100;
    // A share of 100 becomes 1000 tenths and just fills the four places.
    EXPECT_EQ(build_status_frame(src(), 0).substr(14, 4), "1000");
}

TEST(DateTimeField, WorkedExampleAndWeekdays) {
    EXPECT_EQ(datetime_field(monday_afternoon()), "1405030320250");
    std::tm sunday = monday_afternoon();
    sunday.tm_mday = 9;
    sunday.tm_wday = 0;
    sunday.tm_hour = 0;
    sunday.tm_min = 0;
    // Hour, minute, day, month, year, then a weekday digit counted from Monday as 0. Sunday, 0 in
    // tm_wday, therefore becomes 6.
    EXPECT_EQ(datetime_field(sunday), "0000090320256");
    std::tm saturday = sunday;
    // 9 December 2025 is in fact a Tuesday. The expected last digit 5 shows that the weekday is
    // taken from tm_wday and not worked out from the date.
    saturday.tm_wday = 6;
    saturday.tm_mon = 11;
    saturday.tm_hour = 23;
    saturday.tm_min = 59;
    EXPECT_EQ(datetime_field(saturday), "2359091220255");
}

TEST(CleanCpuName, WorkedTable) {
    struct Case {
        const char* name;
        // Results of chains 1 to 3 before padding; index 0 holds chain 1.
        const char* chain[3];
    };
    // The chains differ on the Ryzen names: chain 1 keeps a blank after the 7 or 9, while chain 3
    // drops it. "12th Gen" disappears but "13th Gen" stays as "13thGen", and text from the "@" on
    // is dropped, which leaves "@ only" empty.
    const Case cases[] = {
        {"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", {"Corei7-8700", "Corei7-8700", "Corei7-8700"}},
        {"12th Gen Intel(R) Core(TM) i5-12400", {"Corei5-12400", "Corei5-12400", "Corei5-12400"}},
        {"13th Gen Intel(R) Core(TM) i9-13900K",
         {"13thGenCorei9-13900K", "13thGenCorei9-13900K", "13thGenCorei9-13900K"}},
        {"AMD Ryzen 7 5800H with Radeon Graphics",
         {"Ryzen7 5800H", "Ryzen7 5800Hs", "Ryzen75800HwithRadeonGra"}},
        {"AMD Ryzen 9 5900X 12-Core Processor",
         {"Ryzen9 5900X12-Core", "Ryzen95900X12-Core", "Ryzen95900X12-Core"}},
        {"", {"", "", ""}},
        {"@ only", {"", "", ""}},
    };
    for (const Case& c : cases) {
        for (int chain = 1; chain <= 3; ++chain) {
            const std::string got = clean_cpu_name(c.name, chain);
            EXPECT_EQ(got, space_pad_str(c.chain[chain - 1], 25)) << c.name << " chain " << chain;
        }
    }
    EXPECT_THROW(clean_cpu_name("x", 0), FrameError);
    EXPECT_THROW(clean_cpu_name("x", 4), FrameError);
}

TEST(CleanCpuName, CutsToTwentyFourCharactersCountedAsCharacters) {
    const std::string name = "ÄÖÜäöüßéèêëïîôûÿçñÅÆØåæøabc";  // 27 characters, no blanks
    // The first 24 characters take 48 bytes, so a cut by bytes would keep only half of them. Here
    // just "abc" is lost.
    const std::string got = clean_cpu_name(name, 1);
    EXPECT_EQ(char_count(got), 25u);
    EXPECT_EQ(got, cut_chars(name, 24) + " ");
}

TEST(CoreFrame, EntriesAndLeftOutSlots) {
    std::vector<CoreSlot> slots(4);
    slots[0] = {12, 3600.7, 45.2};
    slots[1] = {100, 4800.0, 88.9};
    slots[2] = {0, 800.0, 30.0};
    slots[3] = {7, 12345.0, -3.0};
    const std::string frame = build_core_frame(build_core_entries(slots));
    // Each entry is 14 characters: load in 3 places, clock in 5 and temperature in 3, each behind
    // a separator. Four entries with head and end mark give 2 + 56 + 1 = 59.
    EXPECT_EQ(frame, "!*# 12# 3600# 45#100# 4800# 88#  0#  800# 30#  7#12345# -3@");
    EXPECT_EQ(frame.size(), 59u);

    // A missing clock or a NaN temperature drops the whole entry. No gap is left, so slot 3 moves
    // up to second place and position does not tell the slot number.
    slots[1].freq.reset();
    slots[2].temp = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(build_core_frame(build_core_entries(slots)), "!*# 12# 3600# 45#  7#12345# -3@");

    EXPECT_EQ(build_core_frame(build_core_entries({})), "!*@");
    // 115 is 2 + 8 × 14 + 1, so sixteen slots yield no more than eight entries.
    EXPECT_EQ(build_core_frame(build_core_entries(std::vector<CoreSlot>(16))).size(), 115u);
}

TEST(GpuFrame, OnlySlotsAboveZeroDegrees) {
    std::vector<GpuSlot> slots(8);
    // The other seven slots keep their initial values and must not appear.
    slots[0] = {"RTX 3070", 55, 1800, 55, 1};
    const std::string one = build_gpu_frame(build_gpu_entries(slots));
    EXPECT_EQ(one, "!$ 1#RTX 3070       #1# 55#1800# 55@");
    EXPECT_EQ(one.size(), 36u);

    slots[0].temp = 0;
    // Zero degrees already counts as no card, and the head remains without entries.
    EXPECT_EQ(build_gpu_frame(build_gpu_entries(slots)), "!$ 1@");

    for (auto& s : slots) {
        s = {"RX 6800", 100, 2250, 71, 2};
    }
    // One card takes 31 characters, so eight give 4 + 248 + 1 = 253. The ninth slot must add
    // nothing.
    slots.push_back({"ninth", 1, 1, 1, 1});
    EXPECT_EQ(build_gpu_frame(build_gpu_entries(slots)).size(), 253u);
}

}  // namespace
}  // namespace vorlo::agent
