/*
 * Finds the chip word for a USB id pair by scanning a small fixed table; both ids must match the
 * same row. The returned view points at a string literal, so it stays valid.
 */
#include "common/usb_chip.hpp"

#include <algorithm>
#include <cctype>

namespace vorlo {

namespace {

struct Chip {
    std::string_view vendor;
    std::string_view product;
    std::string_view word;
};

constexpr Chip kChips[] = {
    {"10c4", "ea60", "CP210x"},  // CP2102, CP2102N, CP2104
    {"1a86", "7523", "CH340"},
    {"1a86", "5523", "CH340"},  // CH341
    {"1a86", "55d4", "CH9102"},
};

bool same_hex(std::string_view id, std::string_view lower_hex) {
    // The equal-length test keeps std::equal inside `lower_hex`.
    return id.size() == lower_hex.size() &&
           std::equal(id.begin(), id.end(), lower_hex.begin(), [](char a, char b) {
               // Only the caller's id is lowered, so new table rows must use lower-case hex.
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace

std::string_view usb_chip_word(std::string_view vendor, std::string_view product) {
    for (const Chip& chip : kChips) {
        if (same_hex(vendor, chip.vendor) && same_hex(product, chip.product)) {
            return chip.word;
        }
    }
    return {};
}

}  // namespace vorlo
