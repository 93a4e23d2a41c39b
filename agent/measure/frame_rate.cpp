#include "agent/measure/frame_rate.hpp"

#include <algorithm>
#include <cstring>

namespace vorlo::agent {

namespace {

constexpr std::size_t kHeaderSize = 36;
constexpr std::size_t kEntryReadSize = 284;
constexpr std::uint32_t kMinVersion = 0x20000;

std::uint32_t le32(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

struct Header {
    std::uint8_t signature[4] = {0, 0, 0, 0};
    std::uint32_t version = 0;
    std::uint32_t entry_size = 0;
    std::uint32_t array_offset = 0;
    std::uint32_t array_size = 0;

    std::uint64_t needed_size() const {
        return std::uint64_t{array_offset} + std::uint64_t{array_size} * entry_size;
    }
};

// A view shorter than the header reads as zeros past its end.
Header read_header(const platform::SharedView& view) {
    std::uint8_t raw[kHeaderSize] = {};
    view.read(0, std::span<std::uint8_t>(raw, std::min(view.size(), kHeaderSize)));
    Header header;
    std::memcpy(header.signature, raw, 4);
    header.version = le32(raw + 4);
    header.entry_size = le32(raw + 8);
    header.array_offset = le32(raw + 12);
    header.array_size = le32(raw + 16);
    return header;
}

bool signature_ok(const Header& h) {
    // The four bytes read backwards must say "RTSS" or "SSTR".
    const char reversed[4] = {static_cast<char>(h.signature[3]), static_cast<char>(h.signature[2]),
                              static_cast<char>(h.signature[1]), static_cast<char>(h.signature[0])};
    return std::memcmp(reversed, "RTSS", 4) == 0 || std::memcmp(reversed, "SSTR", 4) == 0;
}

}  // namespace

double read_fps_section(std::span<const std::uint8_t> bytes,
                        std::unordered_map<std::uint32_t, std::uint32_t>& last_dwTime0s) {
    return read_fps_section(platform::BytesView(bytes), last_dwTime0s);
}

double read_fps_section(const platform::SharedView& view,
                        std::unordered_map<std::uint32_t, std::uint32_t>& last_dwTime0s) {
    const Header header = read_header(view);
    if (!signature_ok(header) || header.version < kMinVersion) {
        return -1;
    }
    double result = 0;
    // Entries of size 0 all lie on the first one; one pass over it gives the
    // same result as any number of passes.
    const std::uint64_t count =
        header.entry_size == 0 ? std::min<std::uint32_t>(header.array_size, 1) : header.array_size;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t start = header.array_offset + i * header.entry_size;
        if (start + kEntryReadSize > view.size()) {
            break;  // entries only move further out from here
        }
        std::uint8_t entry[kEntryReadSize];
        view.read(static_cast<std::size_t>(start), entry);
        const std::uint32_t pid = le32(entry);
        const std::uint32_t time0 = le32(entry + 268);
        const std::uint32_t time1 = le32(entry + 272);
        const std::uint32_t frames = le32(entry + 276);
        if (time0 == 0 || time1 == 0 || frames == 0) {
            continue;
        }
        const auto seen = last_dwTime0s.find(pid);
        if (seen != last_dwTime0s.end() && seen->second == time0) {
            continue;
        }
        // An end time not after the start time (equal, or a wrapped stamp)
        // gives no rate; the period is not counted.
        const auto span_ms = static_cast<std::int64_t>(time1) - static_cast<std::int64_t>(time0);
        if (span_ms <= 0) {
            continue;
        }
        result = 1000.0 * frames / static_cast<double>(span_ms);
        last_dwTime0s[pid] = time0;
    }
    return result;
}

double get_fps(FrameRateState& state, platform::SharedMemory& section) {
    auto view = section.map(kFpsViewSize);
    state.section_missing = !view;
    if (!view) {
        return -1;  // not running
    }
    const Header header = read_header(*view);
    const std::uint64_t needed = header.needed_size();
    // A view shorter than asked for already holds the whole section.
    if (view->size() == kFpsViewSize && needed > kFpsViewSize) {
        view = section.map(static_cast<std::size_t>(needed));
        state.section_missing = !view;
        if (!view) {
            return -1;  // the section went away between the two mappings
        }
    }
    return read_fps_section(*view, state.last_dwTime0s);
}

void apply_fps_hold(FrameRateState& state, double probe) {
    state.last_fps = state.fps.load();
    state.fps.store(probe);
    if (probe <= 0) {
        if (state.last_fps > 0 && !state.dirty_fps) {
            state.fps.store(state.last_fps);
            state.dirty_fps = true;
        }
    } else {
        state.dirty_fps = false;
    }
}

void update_fps(FrameRateState& state, platform::SharedMemory& section) {
    apply_fps_hold(state, get_fps(state, section));
}

void update_fps(FrameRateState& state, platform::SharedMemory& section, double now) {
    // A clock that went back looks again at once.
    if (state.section_missing && now >= state.looked_at &&
        now - state.looked_at < kFpsLookInterval) {
        apply_fps_hold(state, -1);
        return;
    }
    state.looked_at = now;
    apply_fps_hold(state, get_fps(state, section));
}

std::string fps_status_text(double fps) {
    if (fps == -1) {
        return "RTSS not found, Please install and run.";
    }
    if (fps == 0) {
        return "RTSS Found! 3D Game not found.";
    }
    return "Found RTSS and 3DGame!, sending data...";
}

std::function<std::string()> fpsstatus(const FrameRateState& state, int /*v*/) {
    return [&state] { return fps_status_text(state.fps.load()); };
}

}  // namespace vorlo::agent
