/*
 * Turns bytes of undeclared encoding into UTF-8 and strips Unicode white space from text.
 * decode_text relies on utf8_sequence to measure one sequence at a time and on append_cp1252 to
 * re-encode single bytes. The trimming functions loop over helpers that return the byte length of
 * one white space character, with 0 as the stop signal. Trimmed results are views into the
 * caller's text, so that text must outlive them.
 */
#include "common/text_decode.hpp"

#include <array>
#include <cstdint>

namespace vorlo {

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// Length of the valid UTF-8 sequence at the start of `s` (not empty), 0 when
// invalid.
std::size_t utf8_sequence(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len = 0;
    std::uint32_t min = 0;
    std::uint32_t cp = 0;
    if (b0 < 0x80) {
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        // `min` is the smallest code point that needs this many bytes, kept for the overlong test
        // at the end.
        len = 2, cp = b0 & 0x1Fu, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0Fu, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07u, min = 0x10000;
    } else {
        // Continuation bytes (0x80 to 0xBF) and 0xF8 to 0xFF cannot start a sequence.
        return 0;
    }
    // Must come before the loop, which reads `len` bytes without further bounds checks.
    if (s.size() < len) {
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // C0 80 decodes to 0, below its minimum of 0x80, and is refused as overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

// Windows-1252 characters of the bytes 0x80..0x9F; the rest of the upper half
// is Latin-1, byte value and code point alike.
constexpr std::array<std::uint16_t, 32> cp1252_high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void append_cp1252(std::string& out, unsigned char byte) {
    if (byte < 0x80) {
        out += static_cast<char>(byte);
        return;
    }
    // Only 0x80 to 0x9F need the table: 0x80 becomes 0x20AC, while 0xE9 keeps its value.
    const std::uint32_t cp = byte < 0xA0 ? cp1252_high[byte - 0x80] : byte;
    // Two bytes hold code points up to 0x7FF, so 0xE9 becomes C3 A9. The table's entries are
    // 16-bit, so three bytes are enough for the rest.
    if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_ascii_space(char c) {
    // Tab, LF, VT, FF and CR have the consecutive codes 9 to 13.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The three-byte white space characters: U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
bool is_three_byte_space(std::string_view s) {
    // Reads three bytes unchecked; callers test the size first.
    const auto b0 = static_cast<unsigned char>(s[0]);
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    if (b0 == 0xE1) {
        return b1 == 0x9A && b2 == 0x80;
    }
    if (b0 == 0xE2 && b1 == 0x80) {
        // The first test has no lower bound and counts on valid UTF-8, where this byte is at least
        // 0x80.
        return b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF;
    }
    if (b0 == 0xE2 && b1 == 0x81) {
        return b2 == 0x9F;
    }
    return b0 == 0xE3 && b1 == 0x80 && b2 == 0x80;
}

// U+0085 and U+00A0.
bool is_two_byte_space(std::string_view s) {
    return s[0] == '\xC2' && (s[1] == '\x85' || s[1] == '\xA0');
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t n = utf8_sequence(bytes);
        if (n == 0) {
            return false;
        }
        bytes.remove_prefix(n);
    }
    return true;
}

std::string windows1252_to_utf8(std::string_view bytes) {
    std::string out;
    // A starting estimate only: ASCII stays one byte, other bytes grow to two or three, and the
    // string can still expand.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char c : bytes) {
        append_cp1252(out, static_cast<unsigned char>(c));
    }
    return out;
}

std::string decode_text(std::string_view bytes) {
    // The mark settles the encoding, so a bad byte after it is converted alone and its neighbours
    // stay UTF-8.
    if (bytes.starts_with(utf8_bom)) {
        bytes.remove_prefix(utf8_bom.size());
        std::string out;
        out.reserve(bytes.size());
        while (!bytes.empty()) {
            const std::size_t n = utf8_sequence(bytes);
            if (n == 0) {
                // Advancing one byte lets decoding resume at once: C3 41 gives C3 83 for the first
                // byte, then a plain "A".
                append_cp1252(out, static_cast<unsigned char>(bytes[0]));
                bytes.remove_prefix(1);
            } else {
                out.append(bytes.substr(0, n));
                bytes.remove_prefix(n);
            }
        }
        return out;
    }
    // Without a mark the choice covers the whole text: C3 A9 alone stays one character, but C3 A9
    // FF becomes three Windows-1252 characters.
    if (is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    return windows1252_to_utf8(bytes);
}

std::size_t white_space_at(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    if (is_ascii_space(text[0])) {
        return 1;
    }
    if (text.size() >= 2 && is_two_byte_space(text)) {
        return 2;
    }
    if (text.size() >= 3 && is_three_byte_space(text)) {
        return 3;
    }
    return 0;
}

std::size_t white_space_before_end(std::string_view text) {
    const std::size_t n = text.size();
    if (n >= 1 && is_ascii_space(text[n - 1])) {
        return 1;
    }
    // Looking backwards cannot split a character in valid UTF-8, because C2 and E1 to E3 occur
    // only as lead bytes.
    if (n >= 2 && is_two_byte_space(text.substr(n - 2))) {
        return 2;
    }
    if (n >= 3 && is_three_byte_space(text.substr(n - 3))) {
        return 3;
    }
    return 0;
}

std::string_view trim_white_space_start(std::string_view text) {
    // Each pass removes at least one byte, so the loop ends at other text or at the empty view.
    while (const std::size_t n = white_space_at(text)) {
        text.remove_prefix(n);
    }
    return text;
}

std::string_view trim_white_space_end(std::string_view text) {
    while (const std::size_t n = white_space_before_end(text)) {
        text.remove_suffix(n);
    }
    return text;
}

std::string_view trim_white_space(std::string_view text) {
    return trim_white_space_end(trim_white_space_start(text));
}

}  // namespace vorlo
