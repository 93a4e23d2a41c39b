/*
 * Walks the text byte by byte with an in-string flag and a count of open brackets, and returns the
 * highest count reached: "[{}][]" gives 2.
 */
#include "common/json_depth.hpp"

namespace vorlo {

std::size_t json_nesting_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;  // the escaped character cannot end the string
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                }
                break;
            case ']':
            case '}':
                // A closer with nothing open is skipped, since the unsigned depth would wrap to a
                // huge value; "]][" gives 1.
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
    return deepest;
}

}  // namespace vorlo
