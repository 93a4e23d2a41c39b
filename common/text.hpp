#pragma once
// Padding helpers for the fixed-width frames. Widths count characters (UTF-8
// code points), not bytes, because the device parses frames by character
// position. Neither helper ever cuts: a value as wide as its field or wider is
// returned unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlo {

// Number of characters (UTF-8 code points) in `text`. Bytes that are not
// valid UTF-8 lead bytes count as one character each.
std::size_t char_count(std::string_view text);

// First `chars` characters of `text` (all of it when shorter).
std::string cut_chars(std::string_view text, std::size_t chars);

// Left pad: spaces in front of the value's text up to `width` characters.
std::string space_pad(std::string_view text, std::size_t width);
std::string space_pad(std::int64_t value, std::size_t width);

// Right pad: spaces behind the value's text up to `width` characters.
std::string space_pad_str(std::string_view text, std::size_t width);
std::string space_pad_str(std::int64_t value, std::size_t width);

// Whole part of a reading, toward zero, saturating at the int64 range; NaN is 0.
std::int64_t whole(double value);

// `text` with white space (space, tab, CR, LF, VT, FF) removed at both ends.
std::string_view trim(std::string_view text);

}  // namespace vorlo
