/*
 * Checks how simulator frames are decoded, by building them piece by piece and comparing kind,
 * variant, length, error text and JSON fields. device1_frame() is the base: head23() cuts out its
 * front part, from which the shorter variants are put together, so a changed width there shifts
 * several tests. decode_frame() is given a single frame, while scan_frame() also gets input that
 * is cut short, starts with noise or runs on into the next frame, and reports how many bytes it
 * used.
 */
#include "tools/vorlo-sim/frame_decoder.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorlo::sim {
namespace {

// Device 1's status frame, written out piece by piece as its field table lays it out.
std::string device1_frame(const std::string& gpuname = "RTX 3060       ",
                          const std::string& hddcount = "2") {
    // Numbers are padded on the left and texts on the right. Some neighbours have no "#" between
    // them: the last five values, from "0" to "   59", run together, so only their widths tell
    // them apart. A gpuname passed in must be 15 characters long, or the offsets used below no
    // longer hold.
    return std::string("!%") + " 3" + "#" + " 5" + "#" + "1" + "#" + " 12" + "#" + " 456" + "#" +
           " 30" + "#" + "    80" + "#" + " 55" + "#" + gpuname + "#" + "1405030320250" + "#" +
           "1" + "#" + "  6" + "#" + " 12" + "#" + "   3600" + "#" + "   3601" + "#" +
           "Corei7-8700              " + "#" + "    45" + "#" + "       123" + "#" + "        45" +
           "#" + "       678" + "#" + "        90" + "#" + "1" + "#" + "192.168.1.20   " + "#" +
           "1" + "#" + "Samsung SSD " + " 12" + "#" + "2" + "#" + "  7" + "#" + "1" + " 80" +
           "WD Blue     " + "  0" + "#" + "0" + "#" + "  3" + "#" + "0" + " 55" + hddcount + " -5" +
           "   59" + "@";
}

// Fields 1 to 23 of a status frame (shared by every variant), without the "!%".
std::string head23() {
    // Skips the two start characters. The 23 fields hold 160 characters and the 22 separators
    // between them make it 182, so the result ends just before the "#" that leads to field 24.
    return device1_frame().substr(2, 182);
}

TEST(FrameDecoder, DeviceOneStatusFrameFieldByField) {
    std::string text = device1_frame();
    // A wrong width in the builder stops the test here, before it could pass for a decoder error.
    ASSERT_EQ(text.size(), 249u);
    ASSERT_EQ(text.substr(184, 1), "#");  // position 185: the "#" before field 24
    DecodedFrame f = decode_frame(text);
    EXPECT_EQ(f.kind, FrameKind::Status);
    EXPECT_EQ(f.variant, "device1");
    EXPECT_EQ(f.length, 249u);
    EXPECT_EQ(f.error, "");
    // Texts lose their padding and numbers become JSON integers, but datetime stays a string.
    // ordered_json compares key order too, so the keys must stand in frame order.
    const nlohmann::ordered_json expected = {
        {"currentmode", 3},
        {"currentdisplaymode", 5},
        {"cardtype", 1},
        {"cpuload", 12},
        {"ramusage", 456},
        {"gpuload", 30},
        {"gpumem_free", 80},
        {"gputemp", 55},
        {"gpuname", "RTX 3060"},
        {"datetime", "1405030320250"},
        {"cputype", 1},
        {"cpucore", 6},
        {"cputhread", 12},
        {"cpucurrentfreq", 3600},
        {"cpucurrentfreq2", 3601},
        {"cpuname", "Corei7-8700"},
        {"cputemp", 45},
        {"mb_recv", 123},
        {"mb_sent", 45},
        {"dl_rate", 678},
        {"ul_rate", 90},
        {"networktype", 1},
        {"myip", "192.168.1.20"},
        {"currentdisplaytemp", 1},
        {"disk1name", "Samsung SSD"},
        {"disk1read", 12},
        {"disk1readunit", 2},
        {"disk1write", 7},
        {"disk1writeunit", 1},
        {"disk1free", 80},
        {"disk2name", "WD Blue"},
        {"disk2read", 0},
        {"disk2readunit", 0},
        {"disk2write", 3},
        {"disk2writeunit", 0},
        {"disk2free", 55},
        {"hddcount", 2},
        {"mytimezone", -5},
        {"showfps", 59},
    };
    EXPECT_EQ(f.fields, expected) << f.fields.dump();
}

TEST(FrameDecoder, NamesMayHoldSeparatorsAndWideFieldsMoveTheRest) {
    // A GPU name with "#" and "@" keeps its 15 places; a storage count of 12 takes two
    // characters and moves fields 38 and 39.
    DecodedFrame f = decode_frame(device1_frame("GTX#1@80 é     ", "12"));
    EXPECT_EQ(f.variant, "device1");
    // The two-digit count adds one to the usual 249. This length counts characters, while raw
    // holds bytes.
    EXPECT_EQ(f.length, 250u);
    EXPECT_EQ(f.raw.size(), 251u);  // "é" is two bytes
    EXPECT_EQ(f.fields["gpuname"], "GTX#1@80 é");
    EXPECT_EQ(f.fields["hddcount"], 12);
    EXPECT_EQ(f.fields["mytimezone"], -5);
    EXPECT_EQ(f.fields["showfps"], 59);
    EXPECT_EQ(f.error, "");
}

TEST(FrameDecoder, ShorterStatusVariantsAndTheOlderFrame) {
    struct Case {
        std::string text;
        FrameKind kind;
        std::string variant;
        std::size_t length;
    };
    // The lengths follow from the parts: 2 + 182 + 1 + 30 + 1 = 216 and 2 + 182 + 2 = 186. The
    // older frame starts with "%" alone and takes fields 1 to 10, which are 52 characters and 9
    // separators: 1 + 61 + 1 = 63.
    const Case cases[] = {
        {"!%" + head23() + "#" + std::string(30, ' ') + "@", FrameKind::Status, "device2", 216},
        {"!%" + head23() + "#@", FrameKind::Status, "device3_4", 186},
        {"%" + device1_frame().substr(2, 61) + "@", FrameKind::Older, "older", 63},
    };
    for (const auto& c : cases) {
        DecodedFrame f = decode_frame(c.text);
        EXPECT_EQ(f.kind, c.kind) << c.text;
        EXPECT_EQ(f.variant, c.variant);
        EXPECT_EQ(f.length, c.length);
        EXPECT_EQ(f.error, "");
        EXPECT_EQ(f.fields["cpuload"], 12);
        EXPECT_EQ(f.fields["datetime"], "1405030320250");
        // Field 24 exists only in the device1 variant. contains() is needed because operator[] on
        // this non-const object would add the missing key as null.
        EXPECT_FALSE(f.fields.contains("currentdisplaytemp"));
    }
    DecodedFrame older = decode_frame(cases[2].text);
    EXPECT_EQ(older.fields.size(), 10u);
    EXPECT_EQ(older.fields["gpuname"], "RTX 3060");
    EXPECT_EQ(decode_frame(cases[0].text).fields["myip"], "192.168.1.20");
}

TEST(FrameDecoder, PerCoreAndPerGpuFrames) {
    // A core is a group of three values, 3, 5 and 3 characters wide, and the groups follow each
    // other with the same "#" that separates the values. A negative temperature such as " -1" is a
    // valid number.
    DecodedFrame core = decode_frame("!*# 12# 3600# 45#100#  800#  9#  0#    0# -1@");
    EXPECT_EQ(core.kind, FrameKind::Core);
    EXPECT_EQ(core.error, "");
    EXPECT_EQ(core.fields["cores"],
              nlohmann::ordered_json::parse(R"([{"load":12,"freq":3600,"temp":45},
                  {"load":100,"freq":800,"temp":9},{"load":0,"freq":0,"temp":-1}])"));
    EXPECT_EQ(decode_frame("!*@").fields["cores"].size(), 0u);

    DecodedFrame gpu =
        decode_frame("!$ 1#RTX 3060       #1# 30#1800# 55#Radeon#X@      #2#100# 500#  7@");
    EXPECT_EQ(gpu.kind, FrameKind::Gpu);
    EXPECT_EQ(gpu.error, "");
    // The leading number is reported as sent and does not limit the list: it says 1 here while two
    // entries follow, and 1 again below where there are none.
    EXPECT_EQ(gpu.fields["count"], 1);
    EXPECT_EQ(gpu.fields["gpus"],
              nlohmann::ordered_json::parse(
                  R"([{"name":"RTX 3060","type":1,"load":30,"freq":1800,"temp":55},
                  {"name":"Radeon#X@","type":2,"load":100,"freq":500,"temp":7}])"));
    DecodedFrame none = decode_frame("!$ 1@");
    EXPECT_EQ(none.fields["gpus"].size(), 0u);
    EXPECT_EQ(none.length, 5u);
}

// Builds a settings frame of 2 + 40 + 1 + 40 + 19 + 1 = 103 characters. "==" marks where each text
// ends, ahead of its padding. No "#" stands between the password and the six values after it, so
// these are found by position.
std::string settings_frame(const std::string& ssid, const std::string& password) {
    auto pad = [](std::string v, std::size_t w) {
        // Only ever lengthens: a text already wider than the field is kept whole and pushes the
        // rest of the frame along.
        while (v.size() < w) {
            v += ' ';
        }
        return v;
    };
    return "!/" + pad(ssid + "==", 40) + "#" + pad(password + "==", 40) + "10 " + "5  " + "-3.5 " +
           "1  " + "0  " + "12" + "@";
}

TEST(FrameDecoder, SettingsFrameWithSeparatorsInsideValues) {
    std::string text = settings_frame("home net", "p#ss@word;%");
    ASSERT_EQ(text.size(), 103u);
    DecodedFrame f = decode_frame(text);
    EXPECT_EQ(f.kind, FrameKind::Settings);
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.length, 103u);
    // Unlike in a status frame, the numeric settings stay strings, so "-3.5" is compared as text.
    const nlohmann::ordered_json expected = {
        {"ssid", "home net"},        {"password", "p#ss@word;%"}, {"clock_waittime", "10"},
        {"slideshow_rotation", "5"}, {"timezone", "-3.5"},        {"default_idle_screen", "1"},
        {"random_image", "0"},       {"clock_color", "12"},
    };
    EXPECT_EQ(f.fields, expected) << f.fields.dump();

    // A 39-character SSID widens its field to 41: the frame is 104 characters.
    std::string ssid39(39, 's');
    // 39 characters and "==" make 41, one over the usual width. The empty password is sent as "=="
    // and padding, and must come back as an empty string.
    DecodedFrame wide = decode_frame(settings_frame(ssid39, ""));
    EXPECT_EQ(wide.length, 104u);
    EXPECT_EQ(wide.fields["ssid"], ssid39);
    EXPECT_EQ(wide.fields["password"], "");
    EXPECT_EQ(wide.fields["clock_color"], "12");
}

TEST(FrameDecoder, EveryProperPrefixWaitsForMore) {
    const std::string frames[] = {
        device1_frame("GTX#1@80 é     "),
        "!%" + head23() + "#" + std::string(30, ' ') + "@",
        "!*# 12# 3600# 45@",
        "!$ 1#RTX 3060       #1# 30#1800# 55@",
        settings_frame("a@b#c", "x@y#z"),
        "!#@#@",
    };
    for (const auto& text : frames) {
        // Cuts at every byte, so some prefixes end inside the two-byte "é" or right after an "@"
        // that belongs to a name. Neither may be taken for the end of the frame.
        for (std::size_t n = 0; n < text.size(); ++n) {
            ScanResult r = scan_frame(std::string_view(text).substr(0, n));
            ASSERT_EQ(r.status, ScanResult::Status::NeedMore) << n << " bytes of " << text;
        }
        // A second frame follows directly, and consumed must stop at the end of the first one.
        ScanResult whole = scan_frame(text + "!#@#@");
        ASSERT_EQ(whole.status, ScanResult::Status::Frame);
        EXPECT_EQ(whole.consumed, text.size()) << text;
        EXPECT_EQ(whole.frame.error, "") << text;
    }
}

TEST(FrameDecoder, NoiseAndBrokenFrames) {
    // The noise is handed out as a frame of its own. It uses 5 bytes, "hello", so the next scan
    // would start at the "!".
    ScanResult junk = scan_frame("hello!#@#@");
    EXPECT_EQ(junk.status, ScanResult::Status::Frame);
    EXPECT_EQ(junk.frame.kind, FrameKind::Unknown);
    EXPECT_EQ(junk.consumed, 5u);
    EXPECT_EQ(decode_frame("!#@#@").kind, FrameKind::Version);
    EXPECT_EQ(scan_frame("!x12").frame.kind, FrameKind::Unknown);

    // A number field that is no number: the frame is still found, with the fault named.
    DecodedFrame bad = decode_frame("!*# 1x# 3600# 45@");
    EXPECT_EQ(bad.kind, FrameKind::Core);
    EXPECT_NE(bad.error.find("load"), std::string::npos);
    // The faulty value is kept as raw text with its leading space, since it could not become a
    // number.
    EXPECT_EQ(bad.fields["cores"][0]["load"], " 1x");

    // A layout that breaks ends at the next "@".
    ScanResult broken = scan_frame("!$ 1#RTX 3060       X1# 30@!#@#@");
    EXPECT_EQ(broken.frame.kind, FrameKind::Gpu);
    EXPECT_NE(broken.frame.error, "");
    EXPECT_EQ(broken.consumed, 27u);
    EXPECT_EQ(decode_frame("!#@#X").error.empty(), false);
}

}  // namespace
}  // namespace vorlo::sim
