#include "app/Mirror/Transcripts/TranscriptLineTree.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using platform::Json;

std::string lineTreeNested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + "1" +
           std::string(static_cast<std::size_t>(depth), ']');
}

TEST(TranscriptLineTreeTest, WritesAndBuildsWhatTheDocumentParserAndWriterWould) {
    const std::vector<std::string> documents = {
        R"({"b":1,"a":[true,false,null],"c":{"z":"", "y":{}}})",
        " \t\r\n{ \"k\" : [ ] , \"j\" : { } } \n",
        R"(["\"\\\/\b\f\n\r\t","\u0041\u00e9\u00C9\u20AC\ud83d\ude00","\u0000\u001f\u001B\u007f","é😀"])",
        R"([0,-0,7,-7,9223372036854775807,-9223372036854775808,18446744073709551615,18446744073709551616,-9223372036854775809])",
        R"([1.5,-2.25,1e3,1E+3,2e-2,0.1,100.0,1.7976931348623157e308,5e-324,123456789012345678901234567890])",
        R"({"é":1,"e":2,"z":3,"Z":4,"ab":5,"a":6,"a b":7,"":8})",
        lineTreeNested(64),
        R"("plain")",
        "42",
        "null",
    };
    for (const auto& text : documents) {
        const auto tree = TranscriptLineTree::read(text);
        ASSERT_TRUE(tree.has_value()) << text;
        const auto parsed = platform::json::parse(text);
        std::string written;
        tree->write(tree->root(), written);
        EXPECT_EQ(written, platform::json::writeCompact(parsed)) << text;
        EXPECT_EQ(tree->value(tree->root()), parsed) << text;
        // The kinds of numbers too: an equal value of another kind writes differently elsewhere.
        EXPECT_EQ(tree->value(tree->root()).dump(), parsed.dump()) << text;
    }
}

TEST(TranscriptLineTreeTest, RefusesWhatItCannotReadExactly) {
    const std::vector<std::string> refused = {
        "",
        " ",
        "nul",
        "{\"a\":1} x",
        "{\"a\":1,}",
        "[1,]",
        "{\"a\" 1}",
        "\"unterminated",
        "\"raw \x01 control\"",
        "\"bad escape \\x\"",
        "\"short \\u12\"",
        "\"lone \\ud800\"",
        "\"lone \\udc00 low\"",
        "\"high then text \\ud800x\"",
        "\"bad \xC3\x28 bytes\"",
        "\"overlong \xC0\xAF\"",
        "\"surrogate bytes \xED\xA0\x80\"",
        "\"past the last \xF4\x90\x80\x80\"",
        "01",
        "-",
        "1.",
        ".5",
        "1e",
        "+1",
        "1e999",
        // Read by the document parser, but left to it.
        "\xEF\xBB\xBF{}",
        R"({"a":1,"a":2})",
        R"({"\u0061":1})",
        lineTreeNested(65),
    };
    for (const auto& text : refused)
        EXPECT_FALSE(TranscriptLineTree::read(text).has_value()) << text;
}

TEST(TranscriptLineTreeTest, FindsMembersAndTextsAndMarksWhatACutWouldChange) {
    const std::string line =
        R"({"type":"a\nb","n":1,"flag":true,"off":false,"o":{"type":"base64","data":""}})";
    const auto tree = TranscriptLineTree::read(line);
    ASSERT_TRUE(tree.has_value());
    const auto root = tree->root();
    const auto type = tree->stringMember(root, "type");
    ASSERT_NE(type, TranscriptLineTree::none);
    EXPECT_EQ(tree->text(type), "a\nb");
    EXPECT_TRUE(tree->textIs(type, "a\nb"));
    EXPECT_EQ(tree->stringMember(root, "n"), TranscriptLineTree::none);
    EXPECT_EQ(tree->member(root, "missing"), TranscriptLineTree::none);
    EXPECT_TRUE(tree->isTrue(root, "flag"));
    EXPECT_FALSE(tree->isTrue(root, "off"));
    EXPECT_FALSE(tree->isTrue(root, "n"));
    EXPECT_TRUE(tree->mayNeedCut(1000));

    for (const auto& [text, cut] : std::vector<std::pair<std::string, bool>>{
             {R"({"s":"12345"})", false},
             {R"({"s":"123456"})", true},
             {R"({"type":"bas\u0065"})", true}, // an escaped type may read "base64"
             {R"({"type":"text","data":"x"})", false},
         }) {
        const auto t = TranscriptLineTree::read(text);
        ASSERT_TRUE(t.has_value()) << text;
        EXPECT_EQ(t->mayNeedCut(5), cut) << text;
    }
}

TEST(TranscriptLineTreeTest, EscapesStringsAsTheDocumentWriter) {
    std::string every;
    for (int c = 1; c < 0x80; ++c)
        every += static_cast<char>(c);
    every += "é😀";
    for (const auto& value : {every, std::string(), std::string("plain"), std::string("\0x", 2)}) {
        std::string out;
        TranscriptLineTree::writeString(value, out);
        EXPECT_EQ(out, Json(value).dump());
    }
}

} // namespace
} // namespace zentrova::app
