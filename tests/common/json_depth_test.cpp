#include "common/json_depth.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorlo {
namespace {

TEST(JsonNestingDepth, CountsBracketsOutsideStrings) {
    struct Case {
        std::string text;
        std::size_t depth;
    } cases[] = {
        {"", 0},
        {"17", 0},
        {R"("[{")", 0},
        {"[]", 1},
        {"{}", 1},
        {R"({"a": [1, {"b": []}], "c": {}})", 4},
        {R"([[], [[]], []])", 3},
        // brackets and escaped quotes inside strings are text
        {R"({"a": "[[[\"{{{", "b": ["]]]"]})", 2},
        {R"(["\\", [1]])", 2},
        {R"(["\\\"[", [1]])", 2},
        // unbalanced text: the deepest point reached, closing brackets never below 0
        {std::string(70000, '['), 70000},
        {"]]]][", 1},
        {R"(["unterminated [[[)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(json_nesting_depth(c.text), c.depth);
    }
}

}  // namespace
}  // namespace vorlo
