/*
 * Checks how a list of diff comments becomes one outgoing message: readable text, a list of
 * comment ids, a local id and a structured envelope. Most cases call
 * DiffCommentFormatter::message, which sorts the comments, caps their snippets and drops comments
 * from the end until the limits are met. The remaining cases call its helpers for snippet capping,
 * backtick runs, ordering and local ids directly, and decode the envelope from JSON. Wording
 * depends on the resolved language, so expected texts exist in Chinese and English, while ids,
 * counts and JSON are the same in both.
 */
#include "kit/Comments/DiffCommentFormatter.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Comments/DiffCommentHasher.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;

namespace {

// Filled by position: comment count, snippet lines, snippet characters, total characters, then the
// structured metadata flag. Tests that need other limits copy this and change one field, so
// reordering the fields of Options would silently shift these values.
const DiffCommentFormatter::Options formatterModelLimits{50, 8, 600, 8000, true};

// Asks for the language at the time of the call, so the same assertions hold whichever language
// the test machine resolves to.
bool formatterInEnglish() {
    return zentrova::domain::ZVLanguage::resolved() == zentrova::domain::ZVLanguage::en;
}

// contentHash and fileRevision are fixed because the golden JSON below spells out "h" and "rev".
// createdAt defaults to 0, which leaves comments tied on time unless a test sets it.
DiffComment formatterComment(std::string id, std::string path, DiffSide side, std::int64_t start,
                             std::int64_t end, std::string snippet, std::string text = "fix",
                             std::int64_t createdAt = 0) {
    return DiffComment{.id = std::move(id),
                       .path = std::move(path),
                       .side = side,
                       .lineRange = DiffLineRange(start, end),
                       .snippet = std::move(snippet),
                       .contentHash = "h",
                       .fileRevision = "rev",
                       .text = std::move(text),
                       .createdAt = createdAt};
}

} // namespace

TEST(DiffCommentFormatterTest, GoldenMessage) {
    const std::vector<DiffComment> comments{
        formatterComment("c3", "src/b.ts", DiffSide::new_, 4, 4, "let a = 1;", "rename a"),
        formatterComment("c2", "src/a.ts", DiffSide::old, 3, 5, "x ```y```\nz", "why removed?"),
        formatterComment("c1", "src/a.ts", DiffSide::new_, 3, 5, "", "keep"),
    };
    // The second argument holds the ids whose code has changed. Here it gives c2 alone the warning
    // line in the text and "stale": true in the envelope.
    const auto message = DiffCommentFormatter::message(comments, {"c2"}, formatterModelLimits);
    // Three block shapes are covered. c1 has an empty snippet and so gets no code section; c2
    // contains a run of three backticks and so needs a fence of four; c3 is on a single line, so
    // its place reads 4 and not 4-4.
    const std::string zh =
        "请按以下 3 条行评论修改代码：\n\n"
        "[1] src/a.ts:3-5（新增侧）\n评论：keep\n\n"
        "[2] src/a.ts:3-5（删除侧）\n代码：\n````\nx ```y```\nz\n````\n评论：why removed?\n"
        "⚠️ 此位置对应代码已变化，请以当前文件为准。\n\n"
        "[3] src/b.ts:4（新增侧）\n代码：\n```\nlet a = 1;\n```\n评论：rename a";
    const std::string en =
        "Please change the code according to these 3 line comments:\n\n"
        "[1] src/a.ts:3-5 (New side)\nComment: keep\n\n"
        "[2] src/a.ts:3-5 (Old side)\nCode:\n````\nx ```y```\nz\n````\nComment: why removed?\n"
        "⚠️ The code at this place has changed; go by the current file.\n\n"
        "[3] src/b.ts:4 (New side)\nCode:\n```\nlet a = 1;\n```\nComment: rename a";
    EXPECT_EQ(message.text, formatterInEnglish() ? en : zh);
    EXPECT_EQ(message.commentIDs, (std::vector<std::string>{"c1", "c2", "c3"}));
    EXPECT_EQ(message.localId, "review-" + DiffCommentHasher::hash({"c1", "c2", "c3"}));
    // The envelope flattens the range into startLine and endLine and leaves createdAt out.
    // Changing a key here changes what decode must accept, as the round trip below shows.
    EXPECT_EQ(message.structured.encode(),
              Json::parse(R"({"v":1,"kind":"zentrova.review_comments","omitted":0,"comments":[
        {"id":"c1","path":"src/a.ts","side":"new","startLine":3,"endLine":5,"snippet":"","contentHash":"h",
         "fileRevision":"rev","text":"keep","stale":false},
        {"id":"c2","path":"src/a.ts","side":"old","startLine":3,"endLine":5,"snippet":"x ```y```\nz","contentHash":"h",
         "fileRevision":"rev","text":"why removed?","stale":true},
        {"id":"c3","path":"src/b.ts","side":"new","startLine":4,"endLine":4,"snippet":"let a = 1;","contentHash":"h",
         "fileRevision":"rev","text":"rename a","stale":false}]})"));
    EXPECT_EQ(DiffCommentsEnvelope::decode(message.structured.encode()), message.structured);
    EXPECT_FALSE(message.isEmpty());
}

TEST(DiffCommentFormatterTest, EmptyAndZeroCap) {
    // With no comments the text is a fixed sentence, not an empty string, so callers must use
    // isEmpty() to tell that there is nothing to send.
    const auto empty = DiffCommentFormatter::message({}, {}, formatterModelLimits);
    EXPECT_EQ(empty.text, formatterInEnglish() ? "No line comments to send." : "没有可发送的行评论。");
    EXPECT_TRUE(empty.isEmpty());
    // This is the prefix followed by the hash of an empty list, so even an empty message has a
    // fixed local id.
    EXPECT_EQ(empty.localId, "review-cbf29ce484222325");
    EXPECT_EQ(empty.structured, DiffCommentsEnvelope{});

    auto limits = formatterModelLimits;
    // A cap of zero still lists one comment. The first is kept without its code and the other two
    // are counted as omitted: 3 - 1 = 2.
    limits.maxComments = 0;
    const std::vector<DiffComment> three{formatterComment("a", "f", DiffSide::new_, 1, 1, "code"),
                                         formatterComment("b", "f", DiffSide::new_, 2, 2, "code"),
                                         formatterComment("c", "f", DiffSide::new_, 3, 3, "code")};
    const auto capped = DiffCommentFormatter::message(three, {}, limits);
    EXPECT_EQ(capped.text,
              formatterInEnglish()
                  ? "Please change the code according to these 1 line comments (2 more left out):\n\n"
                    "[1] f:1 (New side)\nComment: fix"
                  : "请按以下 1 条行评论修改代码（另有 2 条已省略）：\n\n[1] f:1（新增侧）\n评论：fix");
    EXPECT_EQ(capped.structured.omitted, 2);
    ASSERT_EQ(capped.structured.comments.size(), 1u);
    // Leaving the code out of the text does not remove it from the envelope, which still carries
    // the snippet.
    EXPECT_EQ(capped.structured.comments[0].snippet, "code");
    // commentIDs covers the omitted comments as well, so it can be longer than
    // structured.comments: 3 ids against 1 entry here.
    EXPECT_EQ(capped.commentIDs.size(), 3u);
    // A negative cap gives the same text as zero; it does not mean unlimited.
    limits.maxComments = -5;
    EXPECT_EQ(DiffCommentFormatter::message(three, {}, limits).text, capped.text);
}

TEST(DiffCommentFormatterTest, LimitsDropFromTheEndKeepingCodeFirst) {
    namespace text = zentrova::platform::text;
    std::vector<DiffComment> sixty;
    // Starting the ids at 100 keeps them three digits wide, and the rising line numbers fix the
    // order. Each snippet is exactly 600 characters, the most the limits allow, so it is not
    // shortened.
    for (int i = 0; i < 60; ++i)
        sixty.push_back(formatterComment("id" + std::to_string(100 + i), "f.c", DiffSide::new_, i + 1, i + 1,
                                         std::string(600, 'x'), "t"));
    const auto message = DiffCommentFormatter::message(sixty, {}, formatterModelLimits);
    EXPECT_EQ(message.commentIDs.size(), 60u);
    EXPECT_LE(text::characterCount(message.text), 8000u);
    const auto listed = static_cast<std::int64_t>(message.structured.comments.size());
    EXPECT_LE(listed, 50);
    EXPECT_GE(listed, 1);
    // Listed and omitted must add up to the input size, whichever limit did the dropping.
    EXPECT_EQ(message.structured.omitted, 60 - listed);
    // With code each block is over 600 characters, so fewer than 13 fit in 8000; they keep their code.
    EXPECT_LT(listed, 13);
    // Finding a full snippet after a fence shows that later comments were dropped before any code
    // was taken away from the ones that stay.
    EXPECT_NE(message.text.find("```\n" + std::string(600, 'x')), std::string::npos);
    const std::string omitted = std::to_string(60 - listed);
    EXPECT_NE(message.text.find(omitted), std::string::npos);

    // When not even one block with code fits, every count goes headless before giving up.
    auto tight = formatterModelLimits;
    // A single snippet has 600 characters, so no block with code fits in 300. Without code a block
    // is short: "[1] f.c:1 (New side)" and "Comment: t" take about 33 characters with their line
    // breaks, so several fit.
    tight.maxTotalCharacters = 300;
    const auto headless = DiffCommentFormatter::message(sixty, {}, tight);
    EXPECT_EQ(headless.text.find("```"), std::string::npos);
    EXPECT_LE(text::characterCount(headless.text), 300u);
    EXPECT_GT(headless.structured.comments.size(), 1u);
    // Nothing fits at all: the first comment alone, headless, whatever its length.
    tight.maxTotalCharacters = 5;
    // The limit of 5 is exceeded on purpose here: a non-empty input yields at least one comment,
    // so the total limit is not a hard bound on the text length.
    const auto forced = DiffCommentFormatter::message(sixty, {}, tight);
    EXPECT_EQ(forced.structured.comments.size(), 1u);
    EXPECT_EQ(forced.structured.omitted, 59);
    EXPECT_EQ(forced.text.find("```"), std::string::npos);

    tight = formatterModelLimits;
    // Turning metadata off empties the envelope's comment list but changes neither the text nor
    // the omitted count, which still tells how many comments the text left out.
    tight.includeStructuredMetadata = false;
    const auto bare = DiffCommentFormatter::message(sixty, {}, tight);
    EXPECT_TRUE(bare.structured.comments.empty());
    EXPECT_EQ(bare.structured.omitted, message.structured.omitted);
    EXPECT_EQ(bare.text, message.text);
}

TEST(DiffCommentFormatterTest, ExactTotalLimitCountsCarriageReturnPairsOnce) {
    namespace text = zentrova::platform::text;
    // A remark ending in CR meets the "\n\n" joining the blocks: CR LF is one character, so the
    // counted length must match the rendered text exactly at the boundary.
    const std::vector<DiffComment> two{formatterComment("a", "f", DiffSide::new_, 1, 1, "", "one\r"),
                                       formatterComment("b", "f", DiffSide::new_, 2, 2, "", "two")};
    const auto full = DiffCommentFormatter::message(two, {}, formatterModelLimits);
    ASSERT_EQ(full.structured.comments.size(), 2u);
    auto limits = formatterModelLimits;
    // Setting the limit to the measured length leaves no slack. If CR LF were counted as two
    // characters, the total would come out one too high and the second comment would be dropped.
    limits.maxTotalCharacters = static_cast<std::int64_t>(text::characterCount(full.text));
    EXPECT_EQ(DiffCommentFormatter::message(two, {}, limits).text, full.text);
    // One character less must cost the whole second comment, which proves that the limit above was
    // tight.
    limits.maxTotalCharacters -= 1;
    EXPECT_EQ(DiffCommentFormatter::message(two, {}, limits).structured.comments.size(), 1u);
}

TEST(DiffCommentFormatterTest, ExcerptCapsAndFences) {
    // Varies only the two snippet limits, so each case below shows the effect of lines or
    // characters alone.
    const auto limits = [](std::int64_t lines, std::int64_t characters) {
        return DiffCommentFormatter::Options{50, lines, characters, 8000, true};
    };
    // Gives "1\n2\n…\n10" without a trailing newline, so the text has exactly ten lines.
    std::string ten;
    for (int i = 1; i <= 10; ++i)
        ten += (i > 1 ? "\n" : "") + std::to_string(i);
    struct Case {
        std::string snippet;
        DiffCommentFormatter::Options options;
        std::string expected;
    };
    // The two limits treat negatives differently: -1 lines means no line limit, while -1
    // characters leaves just the ellipsis. A line cut puts the ellipsis on its own line, a
    // character cut appends it directly. A trailing newline opens another line, so "a\n" exceeds a
    // limit of 1. CR LF is not a line break here, so "a\r\nb\r\nc" counts as one line. An empty
    // snippet stays empty under any of these limits.
    const Case cases[] = {
        {ten, limits(8, 600), "1\n2\n3\n4\n5\n6\n7\n8\n…"},
        {ten, limits(0, 600), "…"},
        {ten, limits(-1, 600), ten},
        {"abc", limits(8, -1), "…"},
        {"abc", limits(8, 2), "ab…"},
        {"abc", limits(8, 3), "abc"},
        {"", limits(0, -1), ""},
        {"a\n", limits(1, 600), "a\n…"},
        {"a\r\nb\r\nc", limits(1, 600), "a\r\nb\r\nc"},
        {"a\r\nb\nc", limits(1, 600), "a\r\nb\n…"},
        {"e\u0301e\u0301e\u0301", limits(8, 2), "e\u0301e\u0301…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiffCommentFormatter::cappedSnippet(c.snippet, c.options), c.expected) << c.snippet;

    EXPECT_EQ(DiffCommentFormatter::longestBacktickRun("no ticks"), 0u);
    EXPECT_EQ(DiffCommentFormatter::longestBacktickRun("a `b` ```c`` `````"), 5u);
    // The fence is one backtick longer than the longest run inside, so five give a fence of six. A
    // shorter fence would let the snippet close its own code block.
    const auto fenced = DiffCommentFormatter::message(
        {formatterComment("a", "f", DiffSide::new_, 1, 1, "`````")}, {}, formatterModelLimits);
    EXPECT_NE(fenced.text.find("\n``````\n`````\n``````\n"), std::string::npos);
}

TEST(DiffCommentFormatterTest, OrderAndLocalId) {
    const std::vector<DiffComment> comments{
        formatterComment("z", "b", DiffSide::new_, 1, 1, ""),
        formatterComment("y", "a", DiffSide::old, 2, 3, ""),
        formatterComment("x", "a", DiffSide::new_, 2, 3, ""),
        formatterComment("w", "a", DiffSide::new_, 2, 2, ""),
        formatterComment("v", "a", DiffSide::new_, 2, 3, "", "t", -5),
        formatterComment("u", "a", DiffSide::new_, 1, 9, ""),
        formatterComment("t2", "a", DiffSide::new_, 2, 3, "", "t", -5),
        formatterComment("s", "\u00e9", DiffSide::new_, 1, 1, ""),
        formatterComment("r", "e\u0301", DiffSide::new_, 2, 2, ""),
    };
    std::vector<std::string> ids;
    for (const auto& c : DiffCommentFormatter::ordered(comments))
        ids.push_back(c.id);
    // Canonically equivalent paths (é composed and decomposed) sort as one path, by line.
    EXPECT_EQ(ids, (std::vector<std::string>{"u", "w", "t2", "v", "x", "y", "z", "s", "r"}));
    // The ids are sorted before hashing, so one set of comments gives one local id in whatever
    // order the ids arrive.
    EXPECT_EQ(DiffCommentFormatter::localId({"b", "a", "c"}), DiffCommentFormatter::localId({"c", "b", "a"}));
    EXPECT_EQ(DiffCommentFormatter::localId({"b", "a"}), "review-" + DiffCommentHasher::hash({"a", "b"}));
}

TEST(DiffCommentFormatterTest, EnvelopeDecodesStrictly) {
    // The unfamiliar version 7 and kind "other" are deliberate: decode requires these keys but
    // keeps their values without checking them, so a caller that cares must compare them itself.
    const Json good =
        Json::parse(R"({"v":7,"kind":"other","omitted":0,"comments":[{"id":"a","path":"p","side":"new",
        "startLine":1,"endLine":2,"snippet":"","contentHash":"h","fileRevision":"r","text":"t","stale":false}]})");
    const auto envelope = DiffCommentsEnvelope::decode(good);
    EXPECT_EQ(envelope.v, 7);
    EXPECT_EQ(envelope.kind, "other");
    // Starting from a fresh copy in each round means that exactly one key is missing, so a throw
    // can be put down to that key.
    for (const char* key : {"v", "kind", "omitted", "comments"}) {
        Json bad = good;
        bad.erase(key);
        EXPECT_ANY_THROW(DiffCommentsEnvelope::decode(bad)) << key;
    }
    // One malformed comment makes the whole decode fail; bad entries are not skipped.
    Json bad = good;
    bad["comments"][0]["stale"] = "no";
    EXPECT_ANY_THROW(DiffCommentsEnvelope::decode(bad));
    bad = good;
    bad["comments"][0].erase("snippet");
    EXPECT_ANY_THROW(DiffCommentsEnvelope::decode(bad));
}
