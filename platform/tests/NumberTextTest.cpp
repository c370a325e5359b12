/*
 * Checks decimal formatting with a digit limit and a locale.
 */
#include "platform/text/NumberText.hpp"

#include <gtest/gtest.h>

namespace text = zentrova::platform::text;

TEST(NumberTextTest, RoundsToAtMostTheDigitsAndGroupsByLocale) {
    struct Case {
        double value;
        int digits;
        const char* locale;
        const char* written;
    };
    // Ties go to the even neighbour: 1234.5 gives 1,234 but 1235.5 gives 1,236, and 0.5 gives 0.
    // Trailing zeros are dropped, so 2.0 is written as 2.
    const Case cases[] = {
        {1.5, 1, "en_US", "1.5"},      {2.0, 2, "en_US", "2"},    {1234.5, 0, "en_US", "1,234"},
        {1235.5, 0, "en_US", "1,236"}, {1.25, 1, "zh_CN", "1.2"}, {12345.678, 2, "zh_CN", "12,345.68"},
        {-3.04, 1, "en_US", "-3"},     {0.5, 0, "en_US", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::formatDecimal(c.value, c.digits, c.locale), c.written) << c.value;
}
