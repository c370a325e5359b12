/*
 * Checks how a reply is cut to fit a byte limit, how it is stored as JSON, and which quick answers
 * are offered under it. Cutting works in whole characters and reports whether anything was lost.
 * Quick answers come from the options supplied, with a fixed set as fallback for finished items.
 */
#include "watchkit/WatchReplyContent.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "platform/Json.hpp"
#include "watchkit/WatchKitResources.hpp"

#include <gtest/gtest.h>

namespace zentrova::watch {
namespace {

TEST(WatchReplyContentTest, CappingAtByteLimits) {
    const std::string ell = "\u2026";
    const std::string han = "\u4e2d"; // three bytes
    struct Row {
        std::string text;
        std::int64_t limit;
        std::string expected;
        bool cut;
    };
    // The ellipsis takes 3 bytes of the limit. Four Chinese characters are 12 bytes; at limit 10,
    // 7 remain for text, so two fit and the result has 9. Two emoji at limit 6 leave 3 bytes, too
    // few for a 4-byte character, so the ellipsis stands alone. It is also returned when the limit
    // is below 3 or negative, so the result may then exceed the limit.
    const std::vector<Row> rows{
        {std::string(8192, 'a'), 8192, std::string(8192, 'a'), false},
        {std::string(8193, 'a'), 8192, std::string(8189, 'a') + ell, true},
        {han + han + han + han, 10, han + han + ell, true},
        {han + han + han, 9, han + han + han, false},
        {"\U0001F600\U0001F600", 7, "\U0001F600" + ell, true},
        {"\U0001F600\U0001F600", 6, ell, true},
        {"abcd", 2, ell, true},
        {"abcd", 0, ell, true},
        {"abcd", -1, ell, true},
        {"", 0, "", false},
    };
    for (const auto& row : rows) {
        const auto [text, cut] = WatchReplyContent::capping(row.text, row.limit);
        EXPECT_EQ(text, row.expected) << row.text.size() << " bytes at " << row.limit;
        EXPECT_EQ(cut, row.cut) << row.text.size() << " bytes at " << row.limit;
    }
}

TEST(WatchReplyContentTest, DocumentAndChips) {
    const WatchReplyContent plain{"s1", "done", std::nullopt, false};
    EXPECT_EQ(platform::json::writeCompact(plain.encode()),
              R"({"reply":"done","sessionId":"s1","truncated":false})");
    // A null user message reads the same as an absent one, whereas the truncated flag is required.
    const auto nullUser =
        platform::json::parse(R"({"reply":"r","sessionId":"s","truncated":true,"userMessage":null})");
    EXPECT_EQ(WatchReplyContent::decode(nullUser), (WatchReplyContent{"s", "r", std::nullopt, true}));
    for (const char* bad :
         {R"({"reply":"r","sessionId":"s"})", R"({"reply":1,"sessionId":"s","truncated":true})"})
        EXPECT_THROW(WatchReplyContent::decode(platform::json::parse(bad)), platform::JsonError) << bad;

    using Options = std::optional<std::vector<std::string>>;
    struct Row {
        Options options;
        bool finished;
        std::vector<std::string> expected;
    };
    const auto done = WatchReplySuggestion::finishedChips();
    // Blank options are dropped before the first three are taken, and the kept ones aren't
    // trimmed: " b " keeps its spaces. If nothing is left, finished items get the fixed set and
    // others get none.
    const std::vector<Row> rows{
        {std::vector<std::string>{" ", " b ", "\n", "d", "e", "f"}, false, {" b ", "d", "e"}},
        {std::vector<std::string>{" ", "\n"}, true, done},
        {std::vector<std::string>{" ", "\n"}, false, {}},
        {std::nullopt, true, done},
        {std::vector<std::string>{"x"}, true, {"x"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WatchReplySuggestion::chips(row.options, row.finished), row.expected);
    EXPECT_EQ(done, (std::vector<std::string>{trWatch("继续"), trWatch("可以"), trWatch("没了，谢谢")}));
    // An English result equal to the key would mean the text has no translation.
    for (const char* key : {"继续", "可以", "没了，谢谢"})
        EXPECT_NE(trWatch(domain::ZVLanguage(domain::ZVLanguage::en), key), key);
}

} // namespace
} // namespace zentrova::watch
