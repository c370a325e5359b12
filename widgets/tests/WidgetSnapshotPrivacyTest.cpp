/*
 * Checks the function that prepares text for display in a widget: it hides credentials, folds
 * white space into single spaces, cuts what is too long and returns nothing for blank or absent
 * input.
 */
#include "widgets/WidgetSnapshotPrivacy.hpp"

#include <gtest/gtest.h>

using zentrova::widgets::WidgetSnapshotPrivacy::maxLabelLength;
using zentrova::widgets::WidgetSnapshotPrivacy::sanitizedLabel;

TEST(WidgetSnapshotPrivacyTest, CredentialsAreHidden) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A key name may sit inside a longer word, and its value runs up to the next blank, which is
    // why the closing quote after the bearer token goes too. Token prefixes are case-sensitive and
    // need enough characters behind them: ghp_ with 12 is hidden, with 11 it stays.
    const Case cases[] = {
        {"curl -H 'Authorization:  Bearer abc.def-123' https://x",
         "curl -H 'Authorization: Bearer [REDACTED] https://x"},
        {"authorization: bearer\ttok", "authorization: bearer [REDACTED]"},
        {"export OPENAI_API_KEY=sk-live-1 next", "export OPENAI_API_KEY=[REDACTED] next"},
        {"Token: abc def", "Token: [REDACTED] def"},
        {"db password =hunter2", "db password =[REDACTED]"},
        {"mysecret:xyz", "mysecret:[REDACTED]"},
        {"apikey=1 api-key=2 api_key=3", "apikey=[REDACTED] api-key=[REDACTED] api_key=[REDACTED]"},
        {"use ghp_abcdefABCDEF now", "use [REDACTED] now"},
        {"use ghp_abcdefABCDE now", "use ghp_abcdefABCDE now"},
        {"sk_0123456789ab", "[REDACTED]"},
        {"(github_pat_11AAAA_bbbbCCCC)", "([REDACTED])"},
        {"SK_0123456789abcdef", "SK_0123456789abcdef"},
        {"no secrets here", "no secrets here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The limit of 200 is longer than each row, so nothing is cut here.
        EXPECT_EQ(sanitizedLabel(std::string(c.in), 200), c.out);
    }
}

TEST(WidgetSnapshotPrivacyTest, LabelsFoldToOneLineAndCutToTheirLimit) {
    const std::string sixty(60, 'x');
    const std::string sixtyOne(61, 'y');
    // Each step adds a letter and a combining accent: two code points but one visible character.
    // The limit counts visible characters, so 61 of them become 57 plus three dots.
    std::string accents;
    for (int i = 0; i < 61; ++i)
        accents += "a\u0301";
    std::string accents57;
    for (int i = 0; i < 57; ++i)
        accents57 += "a\u0301";
    struct Case {
        std::optional<std::string> in;
        std::size_t limit;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {std::nullopt, 60, std::nullopt},
        {" \t\n \r\n", 60, std::nullopt},
        {"first line\n\tsecond  line\r\nthird", 60, "first line second line third"},
        {sixty, maxLabelLength, sixty},
        {sixtyOne, maxLabelLength, std::string(57, 'y') + "..."},
        {accents, 60, accents57 + "..."},
        {std::string("abc"), 2, std::string("...")},
        {std::string("ab"), 2, std::string("ab")},
        {std::string("abcd"), 3, std::string("...")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.value_or("<absent>"));
        EXPECT_EQ(sanitizedLabel(c.in, c.limit), c.out);
    }
}
