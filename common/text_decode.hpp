#pragma once
// Turning the bytes of a text file that people write by hand into the
// program's UTF-8 text, and the white space rules for such text. Pure
// functions: no files, no locale.
#include <cstddef>
#include <string>
#include <string_view>

namespace vorlo {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Each byte as its Windows-1252 character, in UTF-8. The five bytes that code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control
// characters of the same number, as Windows converts them.
std::string windows1252_to_utf8(std::string_view bytes);

// The text of a file whose encoding is not declared:
// - a UTF-8 byte-order mark at the start is dropped and the rest is UTF-8; a
//   byte in it that is not part of a valid sequence is taken as its
//   Windows-1252 character;
// - without the mark, text that is valid UTF-8 is UTF-8 as it stands, and any
//   other text is Windows-1252 as a whole (what older Windows editors save).
// Never fails; the result is always valid UTF-8.
std::string decode_text(std::string_view bytes);

// Byte length of the white space character at the start of `text` (0 when it
// starts with anything else). White space is Unicode's: tab, LF, VT, FF, CR,
// space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000, each in its UTF-8 form.
std::size_t white_space_at(std::string_view text);

// Byte length of the white space character that ends `text` (0 when none).
std::size_t white_space_before_end(std::string_view text);

// `text` without Unicode white space at its start, at its end, or at both.
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace vorlo
