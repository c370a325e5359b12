/*
 * Checks how a Markdown reply becomes something a small screen can show. The reply is first split
 * into text and code blocks at blank lines and fences, inline marks are stripped from the text,
 * and long code is shortened with a note. The plain form joins the blocks with blank lines.
 */
#include "watchkit/WatchReplyText.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "watchkit/WatchKitResources.hpp"

#include <gtest/gtest.h>

namespace zentrova::watch {
namespace {

using Block = WatchReplyBlock;

// Ends the last line with a newline too, which the expectations below have to account for.
std::string replyTestCodeLines(int count) {
    std::string out;
    for (int i = 1; i <= count; ++i)
        out += "line " + std::to_string(i) + "\n";
    return out;
}

TEST(WatchReplyTextTest, BlocksAndFences) {
    struct Row {
        const char* name;
        std::string reply;
        std::vector<Block> expected;
    };
    // A heading with no title strips to nothing and so separates paragraphs like a blank line.
    // Either fence style closes the other, and an unclosed fence runs to the end. Inside code,
    // trailing spaces go and runs of blank lines shrink to one.
    const std::vector<Row> rows{
        {"paragraphs",
         "one\ntwo\n\nthree\n## \nfour",
         {Block::text("one\ntwo"), Block::text("three"), Block::text("four")}},
        {"backticks closed by tildes",
         "a\n```cpp\nx  \n\n\n\ny\n~~~\nb",
         {Block::text("a"), Block::code("x\n\ny"), Block::text("b")}},
        {"two backticks are text", "``\nplain", {Block::text("``\nplain")}},
        {"unterminated fence", "a\n ~~~~\n\ncode\nmore  \n\n", {Block::text("a"), Block::code("code\nmore")}},
        {"empty code dropped", "```\n\n```\nafter", {Block::text("after")}},
        {"empty reply", "", {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WatchReplyText::blocks(row.reply), row.expected) << row.name;

    const auto note = [](long long total) {
        return trvWatch("…（共 %lld 行，在 iPhone 上看全文）", {total});
    };
    const auto code41 = WatchReplyText::blocks("```\n" + replyTestCodeLines(41) + "```");
    ASSERT_EQ(code41.size(), 1u);
    std::string first40 = replyTestCodeLines(40);
    // With 41 lines, 40 are kept along with their final newline, so the note starts on its own
    // line and gives the full count of 41.
    EXPECT_EQ(code41[0].content, first40 + note(41));
    const auto code40 = WatchReplyText::blocks("```\n" + replyTestCodeLines(40) + "```");
    // Exactly 40 lines fit without a note, and the final newline is trimmed, hence the dropped
    // last character.
    EXPECT_EQ(code40[0].content, first40.substr(0, first40.size() - 1));
    EXPECT_EQ(
        trWatch(domain::ZVLanguage(domain::ZVLanguage::en), "…（共 %lld 行，在 iPhone 上看全文）", {41LL}),
        "… (41 lines; read it all on iPhone)");

    EXPECT_EQ(WatchReplyText::plain("a\n\n```\nx\n```\nb"), "a\n\nx\n\nb");
    EXPECT_EQ(WatchReplyText::plain(""), "");
}

TEST(WatchReplyTextTest, InlineMarksRemoved) {
    struct Row {
        std::string line;
        std::string expected;
    };
    const auto image = trWatch("[图片]");
    // A link without text shows its address. Underscores inside a word survive, so snake_case
    // names stay intact. A rule needs at least three equal marks: "- - -" and "***" become dashes,
    // while "-*-" and "--" are left alone. Trimming includes the wide space U+3000.
    const std::vector<Row> rows{
        {"**Done** see [the docs](https://x.test/a)", "Done see the docs"},
        {"![diagram](a.png) here", image + " here"},
        {"[](https://x.test)", "https://x.test"},
        {"go <https://x.test/p>", "go https://x.test/p"},
        {"## Title", "Title"},
        {"> quoted", "quoted"},
        {"__bold__ and ~~gone~~", "bold and gone"},
        {"an *italic* word", "an italic word"},
        {"snake_case_name and _it_", "snake_case_name and it"},
        {"run `make test` now", "run make test now"},
        {"- item", "• item"},
        {"  * item", "• item"},
        {"3) third", "3. third"},
        {"12. twelfth", "12. twelfth"},
        {"- - -", "\u2014\u2014\u2014"},
        {"***", "\u2014\u2014\u2014"},
        {"-*-", "-*-"},
        {"--", "--"},
        {" \t padded \u3000", "padded"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WatchReplyText::stripInline(row.line), row.expected) << row.line;
    EXPECT_NE(trWatch(domain::ZVLanguage(domain::ZVLanguage::en), "[图片]"), "[图片]");
}

} // namespace
} // namespace zentrova::watch
