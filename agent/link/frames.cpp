/*
 * Turns one cycle's readings into text that the display parses by character position. Small
 * helpers append field after field to one growing string, so a field's position is the sum of what
 * came before it, and one over-wide value shifts everything behind it. The status and older frames
 * share their leading fields; the status variants then differ in mode, CPU name chain and tail.
 * Per-core and per-GPU frames take two steps, entries first and the wrapping later. No state is
 * kept between calls, and an unknown index or chain throws FrameError.
 */
#include "agent/link/frames.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "common/protocol.hpp"
#include "common/text.hpp"

namespace vorlo::agent {

namespace {

// Left pad of a whole number, appended in place (no temporary strings: the
// frames are built for every device in every cycle).
void put_left(std::string& out, std::int64_t value, std::size_t width) {
    // 24 characters hold any 64-bit value (at most 20 with the sign), so the conversion cannot run
    // out of room and its error code is not looked at.
    std::array<char, 24> digits{};
    const auto res = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    const auto n = static_cast<std::size_t>(res.ptr - digits.data());
    // The width is a minimum, not a limit: with width 3, 7 becomes two spaces and "7", but 1234
    // goes out whole and moves the later fields by one.
    if (n < width) {
        out.append(width - n, ' ');
    }
    out.append(digits.data(), n);
}

// Plain: the decimal text with no fill.
void put_plain(std::string& out, std::int64_t value) {
    put_left(out, value, 0);
}

// Right pad of a text, never cut.
void put_right(std::string& out, std::string_view text, std::size_t width) {
    out.append(text);
    const std::size_t n = char_count(text);
    if (n < width) {
        out.append(width - n, ' ');
    }
}

// Cut to `width` characters, then right pad to `width`: always exactly `width`.
void put_fixed(std::string& out, std::string_view text, std::size_t width) {
    put_right(out, cut_chars(text, width), width);
}

void put_sep(std::string& out) {
    out.append(kSeparator);
}

// One storage device's six fields: name, read rate and unit, write rate and unit, free share.
void put_disk(std::string& out, std::string_view name, std::int64_t read, int readunit,
              std::int64_t write, int writeunit, std::int64_t free) {
    // The block is 26 characters: the 12-character name runs straight into the read rate, and the
    // write unit straight into the free share, with no separator at either place.
    put_fixed(out, name, 12);
    put_left(out, read, 3);
    put_sep(out);
    put_left(out, readunit, 1);
    put_sep(out);
    put_left(out, write, 3);
    put_sep(out);
    put_left(out, writeunit, 1);
    put_left(out, free, 3);
}

// One pass from left to right. The search resumes behind the inserted text, so "Ryzen7" replaced
// by "Ryzen7 " is not matched again. `find` must not be empty: an empty text matches at every
// position and the loop would not end.
void replace_all(std::string& text, std::string_view find, std::string_view with) {
    std::size_t at = text.find(find);
    while (at != std::string::npos) {
        text.replace(at, find.size(), with);
        at = text.find(find, at + with.size());
    }
}

// One replacement and the chains that apply it.
struct CleanupStep {
    std::string_view find;
    std::string_view replace;
    std::array<bool, 3> chains;  // chain 1, 2, 3
};

// The order matters. Spaces go before the generation and Ryzen steps, which is why those are
// spelled without one, and the Ryzen steps then put a single space back. In chain 1, "AMD Ryzen 7
// 5800X 8-Core Processor" loses "AMD " and "Processor", closes up to "Ryzen75800X8-Core" and ends
// as "Ryzen7 5800X8-Core".
constexpr std::array<CleanupStep, 18> kCleanup{{
    {"Intel(R) ", "", {true, true, true}},
    {"Intel", "", {true, true, true}},
    {"AMD ", "", {true, true, true}},
    {"Processor", "", {true, true, true}},
    {"Core(TM) ", "Core ", {true, true, true}},
    {"CPU", "", {true, true, true}},
    {" ", "", {true, true, true}},
    {"11thGen", "", {true, true, true}},
    {"12thGen", "", {true, true, true}},
    {"14thGen", "", {true, true, true}},
    {"Ryzen9", "Ryzen9 ", {true, false, false}},
    {"Ryzen7", "Ryzen7 ", {true, true, false}},
    {"Ryzen5", "Ryzen5 ", {true, true, false}},
    {"Ryzen3", "Ryzen3 ", {true, true, false}},
    {"with", "", {true, true, false}},
    {"Radeon", "", {true, true, false}},
    {"Graphics", "", {true, false, false}},
    {"Graphic", "", {true, true, false}},
}};

// The cut is one below the width, so the field ends in at least one space however long the name
// is.
constexpr std::size_t kCpuNameCut = 24;
constexpr std::size_t kCpuNameWidth = 25;
constexpr std::size_t kMaxSlots = 8;

// Fields 1 to 10, the same in the status frames and the older frame; `mode` is field 2.
void put_leading_fields(std::string& out, const FrameSources& src, int mode) {
    const CycleValues& v = src.values;
    const SensorSnapshot& s = src.snapshot;
    put_left(out, src.display.currentmode.load(), 2);  // 1
    put_sep(out);
    put_left(out, mode, 2);  // 2
    put_sep(out);
    // Written without fill, so the documented frame lengths and the positions after it hold while
    // the value has one digit.
    put_plain(out, s.cardtype);  // 3
    put_sep(out);
    put_left(out, v.cpuload, 3);  // 4
    put_sep(out);
    // Sent in tenths, as a whole number: 7.5 goes out as 75 in four characters.
    put_left(out, whole(src.sample.ramusage * 10), 4);  // 5
    put_sep(out);
    put_left(out, whole(v.gpuload), 3);  // 6
    put_sep(out);
    put_left(out, whole(s.gpumem_free), 6);  // 7
    put_sep(out);
    put_left(out, whole(v.gputemp), 3);  // 8
    put_sep(out);
    put_fixed(out, s.gpuname, 15);  // 9
    put_sep(out);
    out.append(datetime_field(v.today));  // 10
}

// Fields 1 to 23, shared by the four status frames; `mode` is field 2.
void put_common_fields(std::string& out, const FrameSources& src, int mode, int chain) {
    const CycleValues& v = src.values;
    const SensorSnapshot& s = src.snapshot;
    const SystemSample& sys = src.sample;
    put_leading_fields(out, src, mode);
    put_sep(out);
    put_plain(out, v.cputype);  // 11
    put_sep(out);
    put_left(out, sys.cpucore, 3);  // 12
    put_sep(out);
    put_left(out, sys.cputhread, 3);  // 13
    put_sep(out);
    put_left(out, v.cpucurrentfreq, 7);  // 14
    put_sep(out);
    put_left(out, v.cpucurrentfreq, 7);  // 15
    put_sep(out);
    out.append(clean_cpu_name(s.cpuname, chain));  // 16
    put_sep(out);
    put_left(out, whole(v.cputemp), 6);  // 17
    put_sep(out);
    put_left(out, whole(sys.mb_recv), 10);  // 18
    put_sep(out);
    put_left(out, whole(sys.mb_sent), 10);  // 19
    put_sep(out);
    put_left(out, whole(sys.dl_rate), 10);  // 20
    put_sep(out);
    put_left(out, whole(sys.ul_rate), 10);  // 21
    put_sep(out);
    put_plain(out, sys.networktype);  // 22
    put_sep(out);
    // 15 characters fit the longest dotted IPv4 address; a longer text is not cut and lengthens
    // the frame.
    put_right(out, sys.myip, 15);  // 23
}

// Fields 24 to 39 of device 1's frame.
void put_device1_tail(std::string& out, const FrameSources& src) {
    const SensorSnapshot& s = src.snapshot;
    put_left(out, src.display.currentdisplaytemp.load(), 1);  // 24
    put_sep(out);
    put_disk(out, s.disk1name, s.disk1read, s.disk1readunit, s.disk1write, s.disk1writeunit,
             s.disk1free);  // 25 to 30
    put_disk(out, s.disk2name, s.disk2read, s.disk2readunit, s.disk2write, s.disk2writeunit,
             s.disk2free);                        // 31 to 36
    // Fields 36 to 39 stand side by side with no separators, so the device can tell them apart by
    // width alone.
    put_left(out, s.hddcount, 1);                 // 37
    put_left(out, src.config.mytimezone, 3);      // 38
    put_left(out, whole(src.values.showfps), 5);  // 39
}

// Rejects NaN and infinity as well as a missing reading, so only finite numbers go on to be made
// whole.
bool numeric(const std::optional<double>& reading) {
    return reading.has_value() && std::isfinite(*reading);
}

}  // namespace

std::string datetime_field(const std::tm& t) {
    // Sunday, 0 in tm, becomes 6, and Monday, 1 in tm, becomes 0.
    const int weekday = (t.tm_wday + 6) % 7;  // tm counts from Sunday 0
    const int two_digit[] = {t.tm_hour, t.tm_min, t.tm_mday, t.tm_mon + 1};
    std::string out;
    out.reserve(16);
    for (const int v : two_digit) {
        if (v >= 0 && v < 10) {
            // The number helpers fill with spaces, so the leading zero is added by hand: hour 9
            // becomes "09".
            out.push_back('0');
        }
        put_plain(out, v);
    }
    put_plain(out, static_cast<std::int64_t>(t.tm_year) + 1900);
    put_plain(out, weekday);
    return out;
}

std::string clean_cpu_name(std::string_view cpuname, int chain) {
    // Also guards the array index `chain - 1` used below.
    if (chain < 1 || chain > 3) {
        throw FrameError("no CPU name cleanup chain " + std::to_string(chain));
    }
    std::string name(cpuname);
    for (const CleanupStep& step : kCleanup) {
        if (step.chains[static_cast<std::size_t>(chain - 1)]) {
            replace_all(name, step.find, step.replace);
        }
    }
    const auto at = name.find('@');
    if (at != std::string::npos) {
        name.resize(at);
    }
    std::string out;
    out.reserve(kCpuNameWidth + 8);
    put_right(out, cut_chars(name, kCpuNameCut), kCpuNameWidth);
    return out;
}

std::string build_status_frame(const FrameSources& src, int index) {
    std::string out;
    // Room for the longest variant, 249 characters, with some spare for names that take more bytes
    // than characters.
    out.reserve(272);
    out.append(kFrameStart);
    out.push_back(kKindStatus);
    switch (index) {
        case 0:
            put_common_fields(out, src, src.display.currentdisplaymode.load(), 1);
            put_sep(out);
            put_device1_tail(out, src);
            break;
        case 1:
            put_common_fields(out, src, src.display.currentdisplaymode_2.load(), 2);
            put_sep(out);
            // Blanks in place of device 1's tail: 186 characters for the shared part and framing
            // plus these 30 make 216.
            out.append(30, ' ');
            break;
        case 2:
            // Devices 3 and 4 send the fixed modes 8 and 1, so the value held in
            // currentdisplaymode_2 does not reach their frames.
            put_common_fields(out, src, 8, 3);
            put_sep(out);
            break;
        case 3:
            put_common_fields(out, src, 1, 3);
            put_sep(out);
            break;
        default:
            throw FrameError("no status frame for device index " + std::to_string(index));
    }
    out.append(kFrameEnd);
    return out;
}

std::string build_older_frame(const FrameSources& src) {
    std::string out;
    out.reserve(80);
    // Unlike the status frame, this one has no start character before the kind.
    out.push_back(kKindStatus);
    put_leading_fields(out, src, src.display.currentdisplaymode.load());
    out.append(kFrameEnd);
    return out;
}

std::string build_core_entries(const std::vector<CoreSlot>& core_data) {
    std::string out;
    out.reserve(kMaxSlots * 14);
    // Limits the slots looked at, not the entries written: with ten slots and the second one
    // unreadable, seven entries go out and the ninth slot does not move up.
    const std::size_t n = std::min(core_data.size(), kMaxSlots);
    for (std::size_t i = 0; i < n; ++i) {
        const CoreSlot& slot = core_data[i];
        if (!numeric(slot.freq) || !numeric(slot.temp)) {
            continue;
        }
        // Each entry starts with its own separator and carries no slot number, so the entries
        // behind a skipped slot close the gap.
        put_sep(out);
        put_left(out, slot.load, 3);
        put_sep(out);
        put_left(out, whole(*slot.freq), 5);
        put_sep(out);
        put_left(out, whole(*slot.temp), 3);
    }
    return out;
}

std::string build_core_frame(std::string_view core_entries) {
    std::string out;
    // Without entries the frame is still complete: start, kind and end, three characters.
    out.reserve(core_entries.size() + 3);
    out.append(kFrameStart);
    out.push_back(kKindCore);
    out.append(core_entries);
    out.append(kFrameEnd);
    return out;
}

std::string build_gpu_entries(const std::vector<GpuSlot>& gpu_data) {
    std::string out;
    out.reserve(kMaxSlots * 31);
    std::size_t entries = 0;
    for (const GpuSlot& slot : gpu_data) {
        // Counts entries written, unlike the per-core limit: with nine slots and the first at
        // temperature 0, the other eight are all sent.
        if (entries == kMaxSlots) {
            break;
        }
        if (slot.temp <= 0) {
            continue;
        }
        put_sep(out);
        // Padded but not cut, so a name above 15 characters makes its entry longer than 31.
        put_right(out, slot.name, 15);
        put_sep(out);
        put_left(out, slot.type, 1);
        put_sep(out);
        put_left(out, slot.load, 3);
        put_sep(out);
        put_left(out, slot.freq, 4);
        put_sep(out);
        put_left(out, slot.temp, 3);
        ++entries;
    }
    return out;
}

std::string build_gpu_frame(std::string_view gpu_entries) {
    std::string out;
    // The five extra characters are start, kind, the two of the count field and the end.
    out.reserve(gpu_entries.size() + 5);
    out.append(kFrameStart);
    out.push_back(kKindGpu);
    out.append(" 1");
    out.append(gpu_entries);
    out.append(kFrameEnd);
    return out;
}

}  // namespace vorlo::agent
