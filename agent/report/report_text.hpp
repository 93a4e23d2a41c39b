#pragma once
// Text helpers of the diagnostics report (Markdown): outside text shown
// safely, and secrets kept out.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::agent::report {

// `text` as an inline code span: printable ASCII as it is, CR, LF and tab as
// \r \n \t, any other byte as \xNN, cut after `max` bytes with "..." added.
// An empty text gives "(empty)".
std::string code(std::string_view text, std::size_t max = 200);

// `text` with the content of every quoted run ('...' or "...") replaced by
// "...": for messages that may quote a line of a file holding a secret.
std::string without_quoted(std::string_view text);

// `text` with every occurrence of `secret` replaced by "(hidden)". Secrets
// shorter than 4 bytes are left (they would hide ordinary text).
std::string hide(std::string text, std::string_view secret);

// A reading with `decimals` digits after the point ("55.0").
std::string fixed(double value, int decimals = 1);

// Markdown lines of a block of console lines, fenced; "(none)" when empty.
std::string fenced(const std::vector<std::string>& lines);

}  // namespace vorlo::agent::report
