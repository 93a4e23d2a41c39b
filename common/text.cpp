/*
 * Measures, cuts and pads UTF-8 text by counting the bytes that start a character, and converts
 * readings to whole numbers. The padding functions take their width from char_count, and their
 * integer overloads go through the decimal text.
 */
#include "common/text.hpp"

#include <cmath>
#include <limits>

namespace vorlo {

namespace {
bool is_continuation(unsigned char c) {
    // The top two bits of a continuation byte are 10: 0xA9 masks to 0x80, the lead byte 0xC3 to
    // 0xC0.
    return (c & 0xC0) == 0x80;
}
}  // namespace

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        if (!is_continuation(c)) {
            ++n;
        }
    }
    return n;
}

std::string cut_chars(std::string_view text, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[i]))) {
            // Cutting only where the next character starts keeps the last one complete: C3 A9 31
            // cut to one character gives C3 A9.
            if (seen == chars) {
                return std::string(text.substr(0, i));
            }
            ++seen;
        }
    }
    return std::string(text);
}

std::string space_pad(std::string_view text, std::size_t width) {
    const std::size_t n = char_count(text);
    std::string out;
    // Guards the unsigned subtraction, which would wrap to a huge count when the text is wider
    // than the field.
    if (n < width) {
        out.assign(width - n, ' ');
    }
    out.append(text);
    return out;
}

std::string space_pad(std::int64_t value, std::size_t width) {
    return space_pad(std::to_string(value), width);
}

std::string space_pad_str(std::string_view text, std::size_t width) {
    const std::size_t n = char_count(text);
    std::string out(text);
    if (n < width) {
        out.append(width - n, ' ');
    }
    return out;
}

std::string space_pad_str(std::int64_t value, std::size_t width) {
    return space_pad_str(std::to_string(value), width);
}

std::int64_t whole(double value) {
    // NaN fails both range tests below and would reach the cast, where the result is undefined.
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    // The int64 maximum itself rounds up to 2^63 as a double, which is already out of range.
    constexpr double hi = 9223372036854774784.0;  // largest double below 2^63
    if (value <= lo) {
        return std::numeric_limits<std::int64_t>::min();
    }
    if (value >= hi) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(std::trunc(value));
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view ws = " \t\r\n\v\f";
    const auto b = text.find_first_not_of(ws);
    // Text of white space only ends here; substr would throw on a start of npos.
    if (b == std::string_view::npos) {
        return {};
    }
    const auto e = text.find_last_not_of(ws);
    return text.substr(b, e - b + 1);
}

}  // namespace vorlo
