#include "platform/http/HttpHeaders.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

using namespace zentrova::platform;

// A lookup finds the first field of that name whatever its case, tells an empty value from an
// absent field, and the view and the copy agree.
TEST(HttpHeadersTest, FindViewsTheFirstFieldOfANameInAnyCase) {
    HttpHeaders headers;
    headers.add("Authorization", "Bearer one");
    headers.add("X-Empty", "");
    headers.add("authorization", "Bearer two");
    const struct {
        std::string_view name;
        std::optional<std::string_view> expected;
    } cases[] = {
        {"Authorization", "Bearer one"}, {"AUTHORIZATION", "Bearer one"}, {"x-empty", ""},
        {"Date", std::nullopt},          {"Authorizatio", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(headers.find(c.name), c.expected) << c.name;
        const auto copy = c.expected ? std::optional<std::string>(*c.expected) : std::nullopt;
        EXPECT_EQ(headers.value(c.name), copy) << c.name;
    }
    // The view reads the field in place.
    EXPECT_EQ(headers.find("Authorization")->data(), headers.fields().front().second.data());
}
