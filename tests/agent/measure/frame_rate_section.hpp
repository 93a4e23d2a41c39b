#pragma once
// Builds frame-rate sections as byte buffers for the probe tests.
#include <cstdint>
#include <cstring>
#include <vector>

namespace vorlo::testing {

struct FpsEntry {
    std::uint32_t pid = 0;
    std::uint32_t time0 = 0;
    std::uint32_t time1 = 0;
    std::uint32_t frames = 0;
};

inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// A section with the header "SSTR" (the little-endian form of 'RTSS'),
// version 0x20000 and the entries at `offset`, each `entry_size` bytes.
struct FpsSection {
    char signature[4] = {'S', 'S', 'T', 'R'};
    std::uint32_t version = 0x20000;
    std::uint32_t entry_size = 300;
    std::uint32_t offset = 64;
    std::vector<FpsEntry> entries;
    std::size_t size = 0;                        // 0: just large enough
    std::uint32_t claimed_entries = 0xFFFFFFFF;  // dwAppArrSize; default: entries.size()

    std::vector<std::uint8_t> bytes() const {
        const std::size_t fit = offset + entries.size() * entry_size;
        std::vector<std::uint8_t> b(size != 0 ? size : fit, 0);
        std::memcpy(b.data(), signature, 4);
        put32(b, 4, version);
        put32(b, 8, entry_size);
        put32(b, 12, offset);
        put32(b, 16,
              claimed_entries == 0xFFFFFFFF ? static_cast<std::uint32_t>(entries.size())
                                            : claimed_entries);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::size_t at = offset + i * entry_size;
            if (at + 284 > b.size()) {
                break;
            }
            put32(b, at, entries[i].pid);
            std::memcpy(&b[at + 4], "game.exe", 8);
            put32(b, at + 268, entries[i].time0);
            put32(b, at + 272, entries[i].time1);
            put32(b, at + 276, entries[i].frames);
        }
        return b;
    }
};

}  // namespace vorlo::testing
