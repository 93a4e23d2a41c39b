/*
 * Exercises the frame-rate code from raw section bytes up to the status text. Built sections go
 * straight to the byte parser, then through an in-memory section that records each mapping
 * request, and then through the update that joins probe, hold rule and retry delay. A probe yields
 * -1 without a usable section, 0 when no entry counts, and otherwise a rate. Results depend on
 * state kept between calls, namely the start time last counted per process and the hold fields, so
 * independent readings need that state cleared or rebuilt.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "agent/measure/frame_rate.hpp"
#include "tests/agent/measure/frame_rate_section.hpp"

namespace vorlo::agent {
namespace {

using testing::FpsEntry;
using testing::FpsSection;
using Times = std::unordered_map<std::uint32_t, std::uint32_t>;

// `times` belongs to the caller, so two calls with the same map act as two consecutive probes,
// while a new map forgets every period seen.
double probe(const FpsSection& section, Times& times) {
    const auto b = section.bytes();
    return read_fps_section(b, times);
}

TEST(FpsProbe, HeaderTests) {
    struct Case {
        const char* what;
        // Five characters leave room for the literal's terminating zero; only the first four are
        // copied into the signature.
        const char sig[5];
        std::uint32_t version;
        double expected;
    };
    const Case cases[] = {
        {"little-endian RTSS", "SSTR", 0x20000, 120}, {"stored RTSS", "RTSS", 0x20000, 120},
        {"newer version", "SSTR", 0x20005, 120},      {"version one below", "SSTR", 0x1FFFF, -1},
        {"foreign signature", "RTSX", 0x20000, -1},   {"zeros", "\0\0\0\0", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FpsSection s;
        std::memcpy(s.signature, c.sig, 4);
        s.version = c.version;
        // 60 frames between 1000 and 1500 give 60 * 1000 / 500 = 120, the rate expected wherever
        // the header is accepted.
        s.entries = {{7, 1000, 1500, 60}};
        Times times;
        EXPECT_EQ(probe(s, times), c.expected);
    }
}

TEST(FpsProbe, ShortViewReadsAsZeroHeader) {
    // Six bytes hold a good signature but not the whole version field, so the result is the same
    // -1 as for an empty view.
    const std::vector<std::uint8_t> tiny = {'S', 'S', 'T', 'R', 0, 0};
    Times times;
    EXPECT_EQ(read_fps_section(tiny, times), -1);
    EXPECT_EQ(read_fps_section({}, times), -1);
}

TEST(FpsProbe, WhichEntriesCount) {
    struct Case {
        const char* what;
        std::vector<FpsEntry> entries;
        double expected;
    };
    // The rate is frames * 1000 / (end - start), so 1 frame from 1000 to 3000 gives 0.5. An entry
    // counts only with non-zero start, end and frames and an end above the start as plain numbers.
    // In the wrapped case, unsigned subtraction would give 356, yet the entry is still refused
    // because 100 is below 0xFFFFFF00.
    const Case cases[] = {
        {"no entries", {}, 0},
        {"one game", {{7, 1000, 2000, 599}}, 599},
        {"fraction kept", {{7, 1000, 2000, 599}, {8, 1000, 3000, 1}}, 0.5},
        {"last counting entry wins", {{7, 1000, 2000, 60}, {8, 500, 1500, 144}}, 144},
        {"a later idle entry does not override", {{7, 1000, 2000, 60}, {8, 0, 0, 0}}, 60},
        {"zero start", {{7, 0, 2000, 60}}, 0},
        {"zero end", {{7, 1000, 0, 60}}, 0},
        {"zero frames", {{7, 1000, 2000, 0}}, 0},
        {"equal times", {{7, 1000, 1000, 60}}, 0},
        {"end before start (wrapped stamp)", {{7, 0xFFFFFF00, 100, 60}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FpsSection s;
        s.entries = c.entries;
        Times times;
        EXPECT_EQ(probe(s, times), c.expected);
    }
}

TEST(FpsProbe, PeriodCountsOncePerProcess) {
    FpsSection s;
    s.entries = {{7, 1000, 2000, 60}};
    Times times;
    EXPECT_EQ(probe(s, times), 60);
    // The mark is the period's start time, stored per process id. An entry whose start equals the
    // mark has been counted already.
    EXPECT_EQ(times.at(7), 1000u);
    EXPECT_EQ(probe(s, times), 0);  // same period again

    s.entries = {{7, 1000, 2000, 60}, {9, 1000, 2000, 30}};
    // Process 7 still carries start 1000 and is passed over, so the 30 comes from process 9 alone.
    EXPECT_EQ(probe(s, times), 30);  // a new process id counts at once

    s.entries = {{7, 2000, 3000, 58}, {9, 1000, 2000, 30}};
    // Now process 9 is the repeated one, and process 7 counts again because its start moved from
    // 1000 to 2000.
    EXPECT_EQ(probe(s, times), 58);  // next period of the first game
    // The new start replaced the old mark of process 7 instead of adding another, so the map grows
    // with processes and not with periods.
    EXPECT_EQ(times.size(), 2u);
}

// If a refused entry left a mark, a later entry of the same process with start 1000 and a proper
// end would be taken for a repeat and lost.
TEST(FpsProbe, NotCountedEntriesLeaveNoMark) {
    FpsSection s;
    s.entries = {{7, 1000, 1000, 60}};
    Times times;
    EXPECT_EQ(probe(s, times), 0);
    EXPECT_TRUE(times.empty());
}

TEST(FpsProbe, EntriesOutsideTheViewAreSkipped) {
    FpsSection s;
    s.entries = {{7, 1000, 2000, 60}, {8, 1000, 2000, 90}};
    // The view is 64 + 300 + 283 = 647 bytes long. The second entry starts at 364 and needs 284
    // bytes, up to 648.
    s.size = s.offset + s.entry_size + 283;  // second entry one byte short
    Times times;
    EXPECT_EQ(probe(s, times), 60);

    s.size = s.offset + s.entry_size + 284;  // exactly inside
    times.clear();
    EXPECT_EQ(probe(s, times), 90);

    FpsSection far;  // header claims far more entries than the view holds
    far.entries = {{7, 1000, 2000, 60}};
    // At 300 bytes each, the claimed entries would span 1.2 trillion bytes, while the view has
    // 364. The count in the header must therefore never decide how far to read.
    far.claimed_entries = 4'000'000'000u;
    // Process 7 was counted with start 1000 just above, so without this the next probe would
    // return 0.
    times.clear();
    EXPECT_EQ(probe(far, times), 60);

    FpsSection zero_size;  // every entry lies on the first one
    zero_size.entry_size = 0;
    zero_size.entries = {{7, 1000, 2000, 60}};
    // Set by hand because the default size is offset plus entries times entry size, here 64 + 1 *
    // 0, which leaves no room for the entry itself.
    zero_size.size = 64 + 284;
    zero_size.claimed_entries = 4'000'000'000u;
    times.clear();
    // However often the same entry is met, its start is marked after the first time, so the
    // repeats change nothing.
    EXPECT_EQ(probe(zero_size, times), 60);
}

// A section served from memory, recording the sizes asked for.
class MemorySection final : public platform::SharedMemory {
  public:
    std::vector<std::uint8_t> data;
    bool exists = true;
    std::vector<std::size_t> requests;

    std::unique_ptr<platform::SharedView> map(std::size_t size) override {
        // Recorded before the existence check, so that looking for a missing section is visible
        // too.
        requests.push_back(size);
        if (!exists) {
            return nullptr;
        }
        // The request is capped because `first` requires a count within the span. A 364-byte
        // section asked for more thus yields a view of 364 bytes.
        return std::make_unique<platform::BytesView>(
            std::span<const std::uint8_t>(data).first(std::min(size, data.size())));
    }
};

TEST(GetFps, MissingSectionIsMinusOne) {
    FrameRateState state;
    MemorySection section;
    section.exists = false;
    EXPECT_EQ(get_fps(state, section), -1);
    EXPECT_EQ(section.requests, std::vector<std::size_t>{kFpsViewSize});
}

TEST(GetFps, SmallSectionIsReadAtItsOwnSize) {
    FrameRateState state;
    MemorySection section;
    FpsSection s;
    s.entries = {{7, 1000, 2000, 75}};
    section.data = s.bytes();
    EXPECT_EQ(get_fps(state, section), 75);
    // The view came back shorter than requested, but the header's need fits in it, so there is no
    // second mapping.
    EXPECT_EQ(section.requests.size(), 1u);
    EXPECT_EQ(state.fps.load(), 0);  // the probe alone does not touch fps
}

TEST(GetFps, LargerNeedMapsAgainBeforeTheHeaderTest) {
    FrameRateState state;
    MemorySection section;
    FpsSection s;
    s.entry_size = 6000;
    s.offset = 64;
    s.entries.resize(800);  // needs 4,800,064 bytes
    s.entries.back() = {7, 1000, 2000, 90};
    // With a foreign signature the result is -1, yet the larger mapping is still requested: the
    // needed size is worked out before the signature is judged.
    s.signature[0] = 'X';
    section.data = s.bytes();
    EXPECT_EQ(get_fps(state, section), -1);
    EXPECT_EQ(section.requests, (std::vector<std::size_t>{kFpsViewSize, 4'800'064}));

    s.signature[0] = 'S';
    section.data = s.bytes();
    section.requests.clear();
    EXPECT_EQ(get_fps(state, section), 90);  // the last entry lies past the first view
    EXPECT_EQ(section.requests.size(), 2u);
}

TEST(FpsHold, Sequences) {
    struct Case {
        std::vector<double> probes;
        std::vector<double> fps;
    };
    // After a good rate, the first 0 or -1 is hidden and the old rate shown once more; the second
    // one shows through. A good rate in between renews the hold, which is why 60, 0, 60, 0 never
    // drops. With no good rate before it, -1 shows at once.
    const Case cases[] = {
        {{60, 0, 0, 58}, {60, 60, 0, 58}},     {{60, 0, 60, 0}, {60, 60, 60, 60}},
        {{60, -1, -1}, {60, 60, -1}},          {{-1, -1}, {-1, -1}},
        {{59.9, 0, 0, 0}, {59.9, 59.9, 0, 0}},
    };
    for (const Case& c : cases) {
        FrameRateState state;
        std::vector<double> seen;
        for (double p : c.probes) {
            apply_fps_hold(state, p);
            seen.push_back(state.fps.load());
        }
        EXPECT_EQ(seen, c.fps);
    }
}

TEST(FpsHold, UpdateRunsTheProbeThenTheRule) {
    FrameRateState state;
    MemorySection section;
    FpsSection s;
    s.entries = {{7, 1000, 2000, 60}};
    section.data = s.bytes();
    update_fps(state, section);
    EXPECT_EQ(state.fps.load(), 60);
    update_fps(state, section);  // same period: held once
    EXPECT_EQ(state.fps.load(), 60);
    // The flag marks the hold as used up, so the next probe without a rate is shown as it is.
    EXPECT_TRUE(state.dirty_fps);
    section.exists = false;
    update_fps(state, section);
    EXPECT_EQ(state.fps.load(), -1);
    // The last good rate stays stored even though -1 is now shown.
    EXPECT_EQ(state.last_fps, 60);
}

// A section that was found is mapped again in each cycle. Only a miss starts the one-second wait,
// during which nothing is mapped and fps stays at -1 even if the section has appeared meanwhile.
TEST(FpsHold, MissingSectionIsLookedForOnceASecond) {
    FrameRateState state;
    MemorySection section;
    FpsSection s;
    s.entries = {{7, 1000, 2000, 60}};
    section.data = s.bytes();
    section.exists = false;
    // Cycle times (monotonic seconds) and whether the section exists then.
    const struct {
        double now;
        bool exists;
        bool looks;
        double fps;
    } steps[] = {
        {10.0, false, true, -1}, {10.3, false, false, -1}, {10.6, true, false, -1},
        {10.9, true, false, -1}, {11.2, true, true, 60},   {11.5, true, true, 60},
        {11.8, false, true, -1}, {12.1, false, false, -1}, {12.7, false, false, -1},
        {12.8, false, true, -1}, {5.0, false, true, -1},  // the clock went back
        {5.1, true, false, -1},
    };
    // The miss at 10.0 blocks looking until 11.2, where the section is found. At 11.5 the period
    // repeats and 60 is held; at 11.8 the hold is spent, so the miss shows at once. A full second
    // later, at 12.8, it looks again. The jump back to 5.0 looks immediately instead of waiting
    // for the clock to catch up, and 5.1 waits from there.
    for (const auto& step : steps) {
        section.exists = step.exists;
        section.requests.clear();
        update_fps(state, section, step.now);
        EXPECT_EQ(!section.requests.empty(), step.looks) << step.now;
        EXPECT_EQ(state.fps.load(), step.fps) << step.now;
    }
}

TEST(FpsStatus, TextsFollowFps) {
    FrameRateState state;
    // The returned callable reads fps each time it is called, not when it is made, so one callable
    // follows all the changes below. The state has to outlive it.
    const auto text = fpsstatus(state, 5);
    EXPECT_EQ(text(), "RTSS Found! 3D Game not found.");  // before the first probe
    state.fps = -1;
    EXPECT_EQ(text(), "RTSS not found, Please install and run.");
    state.fps = 59.9;
    EXPECT_EQ(text(), "Found RTSS and 3DGame!, sending data...");
    // Only 0 and -1 have texts of their own; any other value, even a negative one, counts as a
    // running game.
    state.fps = -3;
    EXPECT_EQ(text(), "Found RTSS and 3DGame!, sending data...");
}

}  // namespace
}  // namespace vorlo::agent
