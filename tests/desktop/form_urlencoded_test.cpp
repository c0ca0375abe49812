#include "desktop/form_urlencoded.hpp"

#include <gtest/gtest.h>

namespace zm::desktop {
namespace {

TEST(FormUrlencoded, EncodesAsTheFormSerializer) {
    const std::pair<std::string, std::string> cases[] = {
        {"/", "%2F"},
        {"azAZ09*-._", "azAZ09*-._"},
        {"a b/c", "a+b%2Fc"},
        {"\xC3\xA9", "%C3%A9"},  // each UTF-8 byte, upper-case hex
        {"&=+%~", "%26%3D%2B%25%7E"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(form_encode(in), out) << in;
}

TEST(FormUrlencoded, DecodesPairsInOrder) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const std::pair<std::string, Pairs> cases[] = {
        {"to=%2Ff%2F1&a=x+y", {{"to", "/f/1"}, {"a", "x y"}}},
        {"t=x&t=y", {{"t", "x"}, {"t", "y"}}},
        {"&&a&b=&=c&d=e=f", {{"a", ""}, {"b", ""}, {"", "c"}, {"d", "e=f"}}},
        // A "%" without two hex digits stays; bytes that are not UTF-8 become U+FFFD.
        {"a=%zz%4&b=%FF%C3", {{"a", "%zz%4"}, {"b", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
        {"", {}},
    };
    for (const auto& [query, pairs] : cases) EXPECT_EQ(form_decode(query), pairs) << query;
}

}  // namespace
}  // namespace zm::desktop
