/*
 * Checks the values that make up a line comment: its line range, content hash, capped snippet,
 * JSON form and the draft that wraps it. Ranges are normalised on construction and on decoding
 * alike, so the rest can rely on start being at least 1 and not above end. DiffComment::make
 * combines range, snippet and hash from raw lines, and a draft adds a selection flag and an
 * optional sent id. Decoding is strict throughout and reports bad input as JsonError.
 */
#include "kit/Comments/DiffComment.hpp"
#include "kit/Comments/DiffCommentDraft.hpp"
#include "kit/Comments/DiffCommentHasher.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

namespace {

// A complete valid comment with its nine keys. Tests parse it afresh before spoiling a field, so
// one change does not leak into the next case.
const char* const commentModelJson =
    R"({"id":"c1","path":"a/b.c","side":"new","lineRange":{"start":7,"end":7},"snippet":"x","contentHash":"h",)"
    R"("fileRevision":"r1","text":"fix","createdAt":1700000000000})";

std::vector<std::string> numberedLines(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

} // namespace

TEST(DiffCommentModelsTest, RangesNormalise) {
    struct Case {
        std::int64_t a, b, start, end;
        const char* display;
    };
    // Bounds are raised to at least 1 and put in order: (5, 3) gives 3-5, (-4, 2) gives 1-2 and
    // (0, -7) gives 1-1. Equal ends print as one number. The extreme pair has no display text to
    // compare, hence the nullptr.
    const Case cases[] = {{3, 5, 3, 5, "3-5"}, {5, 3, 3, 5, "3-5"},
                          {0, 0, 1, 1, "1"},   {-4, 2, 1, 2, "1-2"},
                          {0, -7, 1, 1, "1"},  {INT64_MIN, INT64_MAX, 1, INT64_MAX, nullptr}};
    for (const auto& c : cases) {
        const DiffLineRange made(c.a, c.b);
        // Runs the same pair through JSON, so decoding cannot become a way round the
        // normalisation.
        const auto decoded = DiffLineRange::decode(
            Json::parse("{\"start\":" + std::to_string(c.a) + ",\"end\":" + std::to_string(c.b) + "}"));
        for (const auto& range : {made, decoded}) {
            EXPECT_EQ(range.start(), c.start) << c.a << " " << c.b;
            EXPECT_EQ(range.end(), c.end) << c.a << " " << c.b;
            if (c.display) {
                EXPECT_EQ(range.displayText(), c.display);
            }
        }
    }
    const DiffLineRange range(5, 3);
    // Both ends count: 5 - 3 + 1 = 3.
    EXPECT_EQ(range.lineCount(), 3);
    EXPECT_TRUE(range.contains(3) && range.contains(5));
    EXPECT_FALSE(range.contains(2) || range.contains(6));
    // The largest range runs from 1 to INT64_MAX, so its count just fits. Subtracting before
    // adding 1 matters here, because end + 1 would overflow.
    EXPECT_EQ(DiffLineRange(INT64_MIN, INT64_MAX).lineCount(), INT64_MAX);
    EXPECT_EQ(range.encode(), Json::parse(R"({"start":3,"end":5})"));
    // A missing end, a string, a fraction, a null and an array in place of the object must all
    // throw; nothing is converted or filled in.
    for (const char* bad : {R"({"start":1})", R"({"start":1,"end":"2"})", R"({"start":1.5,"end":2})",
                            R"({"start":null,"end":2})", "[1,2]"})
        EXPECT_THROW(DiffLineRange::decode(Json::parse(bad)), JsonError) << bad;
}

TEST(DiffCommentModelsTest, HashExamples) {
    EXPECT_EQ(DiffCommentHasher::hash({}), "cbf29ce484222325");
    // Lines are joined with a newline before hashing, so one empty line gives the same input as no
    // lines at all. Two empty lines give a single newline and therefore a different hash.
    EXPECT_EQ(DiffCommentHasher::hash({""}), "cbf29ce484222325");
    EXPECT_EQ(DiffCommentHasher::hash({"abc"}), "e71fa2190541574b");
    EXPECT_EQ(DiffCommentHasher::hash({"a", "b"}), "e5beb1190415e670");
    // Because of that join, a line holding a newline cannot be told apart from two separate lines.
    EXPECT_EQ(DiffCommentHasher::hash({"a\nb"}), "e5beb1190415e670");
    EXPECT_NE(DiffCommentHasher::hash({"", ""}), DiffCommentHasher::hash({""}));
    // The bytes of a non-ASCII line go in as UTF-8 and the digits never carry leading zeros.
    for (const auto& lines : {std::vector<std::string>{"é"}, numberedLines(40)}) {
        const auto hash = DiffCommentHasher::hash(lines);
        EXPECT_FALSE(hash.empty());
        EXPECT_NE(hash.front(), '0');
        EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(DiffCommentModelsTest, SnippetCaps) {
    namespace text = zentrova::platform::text;
    // Twelve lines are the most that stay whole, with 11 newlines between them. A thirteenth is
    // replaced by an ellipsis on a line of its own.
    const auto twelve = numberedLines(12);
    const std::string whole = DiffComment::cappedSnippet(twelve);
    EXPECT_TRUE(whole.starts_with("line 1\nline 2\n"));
    EXPECT_TRUE(whole.ends_with("\nline 12"));
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 11);
    EXPECT_EQ(whole.find("…"), std::string::npos);
    auto thirteen = DiffComment::cappedSnippet(numberedLines(13));
    EXPECT_TRUE(thirteen.ends_with("line 12\n…"));
    EXPECT_EQ(DiffComment::cappedSnippet({}), "");

    // "é" written as e and a combining accent, and a family emoji of several code points, are one
    // character each.
    for (const std::string& unit :
         {std::string("x"), std::string("e\u0301"), std::string("👨‍👩‍👧")}) {
        // The second limit is 2000 characters as a reader sees them, not bytes or code points.
        // Exactly 2000 units pass unchanged, whatever each one's encoded size.
        std::string exact;
        for (int i = 0; i < 2000; ++i)
            exact += unit;
        EXPECT_EQ(DiffComment::cappedSnippet({exact}), exact);
        const auto cut = DiffComment::cappedSnippet({exact + unit});
        EXPECT_EQ(cut, exact + "…");
        // The ellipsis comes on top of the limit: 2000 kept characters plus one.
        EXPECT_EQ(text::characterCount(cut), 2001u);
    }

    const auto twenty = numberedLines(20);
    // The reversed ends 9 and 3 become 3-9. The snippet is cut to twelve lines plus the ellipsis
    // line, hence 12 newlines, but the hash is taken over all twenty lines, so a change past the
    // cut still alters it.
    const auto made = DiffComment::make("a/b.c", DiffSide::old, 9, 3, "why", twenty, "rev", "id-1", 42);
    EXPECT_EQ(made.lineRange, DiffLineRange(3, 9));
    EXPECT_EQ(std::count(made.snippet.begin(), made.snippet.end(), '\n'), 12);
    EXPECT_EQ(made.contentHash, DiffCommentHasher::hash(twenty));
    EXPECT_EQ(made.location(), "a/b.c:3-9");
    EXPECT_EQ(DiffComment::make("a/b.c", DiffSide::new_, 7, 7, "", {"x"}, "", "i", 0).location(), "a/b.c:7");
}

TEST(DiffCommentModelsTest, CommentsDecodeStrictly) {
    const auto comment = DiffComment::decode(Json::parse(commentModelJson));
    EXPECT_EQ(comment.id, "c1");
    EXPECT_EQ(comment.side, DiffSide::new_);
    EXPECT_EQ(comment.lineRange, DiffLineRange(7, 7));
    EXPECT_EQ(comment.createdAt, 1700000000000);
    EXPECT_EQ(DiffComment::decode(comment.encode()), comment);
    // Encoding reproduces the source JSON, so no key is added, renamed or lost on the way through.
    EXPECT_EQ(comment.encode(), Json::parse(commentModelJson));

    // Each entry replaces one field with a value of the wrong type or, for side, an unknown name.
    // The empty lineRange object shows that errors in nested values surface as JsonError too.
    const std::pair<const char*, Json> spoilers[] = {{"side", "left"},
                                                     {"side", nullptr},
                                                     {"createdAt", "1"},
                                                     {"text", 3},
                                                     {"lineRange", Json::parse("{}")},
                                                     {"snippet", nullptr}};
    for (const auto& [key, value] : spoilers) {
        Json bad = Json::parse(commentModelJson);
        bad[key] = value;
        EXPECT_THROW(DiffComment::decode(bad), JsonError) << key;
    }
    // Every key is required, even those whose value may be an empty string.
    for (const char* key :
         {"id", "path", "side", "lineRange", "snippet", "contentHash", "fileRevision", "text", "createdAt"}) {
        Json bad = Json::parse(commentModelJson);
        bad.erase(key);
        EXPECT_THROW(DiffComment::decode(bad), JsonError) << key;
    }
    // Raw side names are case-sensitive, and an unknown one gives nullopt here, whereas decoding a
    // comment with one throws.
    EXPECT_EQ(DiffSides::fromRawValue("old"), DiffSide::old);
    EXPECT_EQ(DiffSides::fromRawValue("Old"), std::nullopt);
}

TEST(DiffCommentModelsTest, DraftsLeaveAbsentSentIdOut) {
    const Json comment = Json::parse(commentModelJson);
    // An absent sentLocalId and a null one both mean unsent. Encoding settles on leaving the key
    // out, so a null does not survive a round trip.
    for (const Json& draftJson :
         {Json{{"comment", comment}, {"isSelected", true}},
          Json{{"comment", comment}, {"isSelected", true}, {"sentLocalId", nullptr}}}) {
        const auto draft = DiffCommentDraft::decode(draftJson);
        EXPECT_FALSE(draft.isSent());
        EXPECT_EQ(draft.id(), "c1");
        EXPECT_FALSE(draft.encode().contains("sentLocalId"));
    }
    // Being sent depends on the id being present and not on isSelected, which is false here.
    const auto sent =
        DiffCommentDraft::decode(Json{{"comment", comment}, {"isSelected", false}, {"sentLocalId", "m1"}});
    EXPECT_TRUE(sent.isSent());
    EXPECT_EQ(DiffCommentDraft::decode(sent.encode()), sent);
    // sentLocalId may be missing or null, but any other value must be a string, so the number 5 is
    // refused.
    for (const Json& bad : {Json{{"comment", comment}}, Json{{"isSelected", true}},
                            Json{{"comment", comment}, {"isSelected", "yes"}},
                            Json{{"comment", comment}, {"isSelected", true}, {"sentLocalId", 5}}})
        EXPECT_THROW(DiffCommentDraft::decode(bad), JsonError) << bad.dump();
}
