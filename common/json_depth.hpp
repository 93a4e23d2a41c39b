#pragma once
// How deeply a JSON text nests, found without building the document, so that
// a reader can refuse a hostile document before any parser recurses over it
// or builds it.
#include <cstddef>
#include <string_view>

namespace vorlo {

// The deepest nesting of arrays and objects in `text` (0 for a scalar, 1 for
// "[]" or "{}"). Brackets inside strings do not count. Exact for valid JSON;
// for other text the count is of the brackets outside anything that looks
// like a string, which is enough to refuse it before a parser sees it.
// One pass, no recursion, no allocation.
std::size_t json_nesting_depth(std::string_view text);

}  // namespace vorlo
