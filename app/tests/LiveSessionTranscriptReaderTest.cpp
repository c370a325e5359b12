// The local transcript reader: the tail of a file, the rendering of mirror records into rows, code
// segments, and whole reads of Claude Code and multi-frame dsh files (one frame damaged).

#include "app/SessionsWindow/LiveSessionTranscriptReader.hpp"

#include "app/Mirror/Transcripts/DshSessionConverter.hpp"
#include "app/Mirror/Transcripts/TranscriptConverter.hpp"
#include "app/Mirror/Transcripts/ZstdDecoder.hpp"
#include "app/tests/SessionProvidersTestSupport.hpp"
#include "app/tests/ZstdTestSupport.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zentrova::app {
namespace {

using Reader = LiveSessionTranscriptReader;
using MessageKind = SessionWindowMessage::Kind;
using testsupport::waitFor;

std::string claudeUser(const std::string& text) {
    return R"({"role":"user","content":{"type":"text","text":")" + text + R"("}})";
}

std::string claudeAgent(const std::string& blocks, bool sidechain = false) {
    return R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","isSidechain":)" +
           std::string(sidechain ? "true" : "false") + R"(,"message":{"content":[)" + blocks + "]}}}}";
}

std::string claudeText(const std::string& t) {
    return R"({"type":"text","text":")" + t + R"("})";
}

std::string sendToPhone(const std::string& path) {
    return R"({"type":"tool_use","name":"mcp__zentrova__send_to_phone","input":{"path":")" + path + R"("}})";
}

std::vector<std::pair<MessageKind, std::string>> rows(const SessionWindowTranscript& t) {
    std::vector<std::pair<MessageKind, std::string>> out;
    for (const auto& m : t.messages)
        out.emplace_back(m.kind, m.text);
    return out;
}

TEST(LiveSessionTranscriptReaderTest, TailLines) {
    testing::TempDir dir("tail");
    struct Case {
        std::string bytes;
        std::int64_t maxBytes;
        std::vector<std::string> lines;
        bool truncated;
    } cases[] = {
        {"", 10, {}, false},
        {"ab\ncd\n", 6, {"ab", "cd"}, false},       // exactly maxBytes
        {"xab\ncd\n", 6, {"cd"}, true},             // one more: the partial first line goes
        {"abcdefgh", 4, {"efgh"}, true},            // no line feed: nothing dropped
        {"a\r\nb\r\n", 100, {"a\r", "b\r"}, false}, // CR LF keeps the CR
        {"a\n\n\nb", 100, {"a", "b"}, false},
    };
    for (const auto& c : cases) {
        const auto file = dir.write("t.jsonl", c.bytes);
        const auto tail = Reader::tailLines(file, c.maxBytes);
        EXPECT_EQ(tail.lines, c.lines) << c.bytes;
        EXPECT_EQ(tail.truncated, c.truncated) << c.bytes;
    }
    EXPECT_THROW(Reader::tailLines(dir / "missing.jsonl", 10), std::filesystem::filesystem_error);
    EXPECT_THROW(waitFor(Reader().read({SessionTranscriptKind::claude, dir / "missing.jsonl", "x"})),
                 std::filesystem::filesystem_error);
}

TEST(LiveSessionTranscriptReaderTest, RendersTurns) {
    const std::vector<std::string> records = {
        "not json",
        R"({"role":"user","content":"plain"})",
        claudeUser("  first  "),
        claudeAgent(claudeText("early")),
        claudeAgent(claudeText("A") + "," + R"({"type":"tool_use","name":"Bash"})" + "," + claudeText("B")),
        claudeAgent(claudeText("   ")),          // only spaces: the earlier text stands
        claudeAgent(claudeText("hidden"), true), // a sub-agent's record
        claudeAgent(R"({"type":"text","text":"thinking","thinking":true})"),
        claudeAgent(sendToPhone("/f/a.png") + "," + sendToPhone("/f/a.png") + "," + sendToPhone("")),
        claudeUser(" \n "), // not shown, the turn stays open
        claudeAgent(sendToPhone("/f/b.png")),
        claudeUser("second"),
        claudeAgent(claudeText("x") + "," + claudeText("y")),
        R"({"role":"event","content":{"type":"text","text":"e"}})",
    };
    const auto t = Reader::render(records, 300, false);
    const std::vector<std::pair<MessageKind, std::string>> expected = {
        {MessageKind::user, "first"},
        {MessageKind::agent, "B"},
        {MessageKind::deliveredFile, "/f/a.png"},
        {MessageKind::deliveredFile, "/f/b.png"},
        {MessageKind::user, "second"},
        {MessageKind::agent, "xy"},
    };
    EXPECT_EQ(rows(t), expected);
    EXPECT_FALSE(t.truncated);
    EXPECT_EQ(t.messages.back().id, 5);

    EXPECT_TRUE(Reader::render({}, 300, true).truncated);

    std::vector<std::string> many;
    for (int i = 0; i < 301; ++i)
        many.push_back(claudeUser("p" + std::to_string(i)));
    const auto capped = Reader::render(many, 300, false);
    ASSERT_EQ(capped.messages.size(), 300u);
    EXPECT_EQ(capped.messages.front().id, 1);
    EXPECT_EQ(capped.messages.back().id, 300);
    EXPECT_TRUE(capped.truncated);
}

TEST(LiveSessionTranscriptReaderTest, Segments) {
    using S = Reader::Segment;
    EXPECT_TRUE(Reader::segments("").empty());
    EXPECT_EQ(Reader::segments("a\n```json\n{}\n```\nb"),
              (std::vector<S>{{false, "a"}, {true, "{}"}, {false, "b"}}));
    EXPECT_EQ(Reader::segments("x\n```\ny"), (std::vector<S>{{false, "x"}, {true, "y"}}));
    EXPECT_EQ(Reader::segments("\n\n  p  \n\n"), (std::vector<S>{{false, "  p  "}}));
}

TEST(LiveSessionTranscriptReaderTest, ReadsAClaudeFile) {
    testing::TempDir dir("claude-read");
    const auto file = dir.write(
        "s.jsonl",
        R"({"type":"user","uuid":"u1","message":{"role":"user","content":"Hello there"}})"
        "\n"
        R"({"type":"assistant","uuid":"a1","isSidechain":true,"message":{"content":[{"type":"text","text":"side"}]}})"
        "\n"
        R"({"type":"assistant","uuid":"a2","message":{"content":[{"type":"text","text":"Hi!"}]}})"
        "\n");
    const auto t = waitFor(Reader().read({SessionTranscriptKind::claude, file, "s"}));
    EXPECT_EQ(rows(t), (std::vector<std::pair<MessageKind, std::string>>{{MessageKind::user, "Hello there"},
                                                                         {MessageKind::agent, "Hi!"}}));
    EXPECT_FALSE(t.truncated);

    EXPECT_TRUE(waitFor(Reader().read({SessionTranscriptKind::claude, dir.write("e.jsonl", ""), "e"}))
                    .messages.empty());
}

/// A Claude Code assistant line of the given content blocks (a JSON array's members).
std::string claudeAssistantLine(const std::string& uuid, const std::string& blocks,
                                const std::string& extra = "") {
    return R"({"type":"assistant","uuid":")" + uuid + R"(")" + extra + R"(,"message":{"content":[)" + blocks +
           R"(],"stop_reason":"end_turn"}})";
}

TEST(LiveSessionTranscriptReaderTest, KeepsTheNewestRowsHoweverLongTheTranscript) {
    // Rows beyond the limit are dropped as the records come, not only at the end.
    for (const auto& [count, limit] : std::vector<std::pair<int, std::int64_t>>{
             {700, 300}, {665, 300}, {664, 300}, {300, 300}, {5, 0}, {3, 1}, {0, 0}}) {
        std::vector<std::string> records;
        for (int i = 0; i < count; ++i)
            records.push_back(claudeUser("p" + std::to_string(i)));
        const auto t = Reader::render(records, limit, false);
        const auto kept =
            std::min<std::size_t>(static_cast<std::size_t>(count), static_cast<std::size_t>(limit));
        ASSERT_EQ(t.messages.size(), kept) << count << " " << limit;
        EXPECT_EQ(t.truncated, count > limit) << count << " " << limit;
        if (kept > 0) {
            EXPECT_EQ(t.messages.front().id, count - static_cast<int>(kept));
            EXPECT_EQ(t.messages.back().text, "p" + std::to_string(count - 1));
        }
    }
}

TEST(LiveSessionTranscriptReaderTest, RecordBytesRenderAsTheirValues) {
    // Records read back in one pass over their bytes give the rows of their parsed values, records the
    // pass leaves to a whole document (escaped or repeated keys, deep nesting) included.
    std::string deep = "1";
    for (int i = 0; i < 70; ++i)
        deep = "[" + deep + "]";
    const std::vector<std::string> records = {
        claudeUser("  esc\u00e9 \\n \\u00e9 \\\" "),
        claudeAgent(claudeText("one") + "," + claudeText("\\u0074wo")),
        R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","isSidechain":"yes","message":{"content":[{"type":"text","text":"side as text"}]}}}})",
        R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","message":{"content":[{"type":"text","text":"a"},{"type":"text","text":"b","thinking":1}]}}}})",
        R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","message":{"content":[{"type":"text","text":"x"},7]}}}})",
        R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","message":{"content":{"type":"text"}}}}})",
        R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","message":"m"}}})",
        R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","message":{"content":[{"type":"tool_use","name":"x_send_to_phone","input":{"path":"/f/\u00e9.png"}},{"type":"tool_use","name":"send_to_phone","input":"p"}]}}}})",
        R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","message":{"content":[{"type":"text","text":"deep"}]},"x":)" +
            deep + "}}}",
        R"({"role":"user","content":{"type":"text","text":"escaped key","t\u0065xt":"other"}})",
        R"({"role":"user","content":{"type":"text","text":"first","text":"repeated"}})",
        R"({"role":"\u0075ser","content":{"type":"text","text":"escaped role"}})",
        R"({"role":"user","content":{"type":"text","text":7}})",
        R"({"role":"agent","content":{"type":"output","data":[]}})",
        R"(["not","an","object"])",
        "{\"role\":\"user\",\"content\":{\"type\":\"text\",\"text\":\"bad \xC3\x28\"}}",
        claudeUser("last"),
    };
    std::vector<platform::Json> values;
    for (const auto& record : records)
        if (auto value = platform::json::tryParse(record))
            values.push_back(std::move(*value));
    const auto fromBytes = Reader::render(records, 300, false);
    EXPECT_EQ(fromBytes, Reader::renderValues(values, 300, false));
    const std::vector<std::pair<MessageKind, std::string>> expected = {
        {MessageKind::user, "esc\u00e9 \n \u00e9 \""},
        {MessageKind::agent, "deep"},
        {MessageKind::deliveredFile, "/f/\u00e9.png"},
        {MessageKind::user, "other"}, // a repeated key: the last one stands
        {MessageKind::user, "repeated"},
        {MessageKind::user, "escaped role"},
        {MessageKind::user, "last"},
    };
    EXPECT_EQ(rows(fromBytes), expected);
}

TEST(LiveSessionTranscriptReaderTest, ClaudeReadUsesTheConvertersValuesAsTheirBytesWouldRead) {
    // Lines where the converter cuts, empties or drops what it writes: the values the read carries
    // must be the records' bytes as parsed, and the rows those of rendering the bytes.
    const std::string longText(25'000, 'l');
    const std::string prompt(40'010, 'p');
    std::string manyBlocks;
    for (int i = 0; i < 12; ++i)
        manyBlocks += (i ? "," : "") + claudeText(std::string(19'000, static_cast<char>('a' + i)));
    std::string deep = R"("x")";
    for (int i = 0; i < 509; ++i) // the line parses; its record would nest too deep to write
        deep = "[" + deep + "]";
    const std::vector<std::string> lines = {
        "not json",
        R"({"type":"summary","summary":"A title"})",
        R"({"type":"user","uuid":"u1","message":{"role":"user","content":"Hello there"}})",
        R"({"type":"user","uuid":"u2","message":{"role":"user","content":")" + prompt + R"("}})",
        R"({"type":"user","uuid":"u3","message":{"role":"user","content":"<command-name>/review</command-name><command-args>now</command-args>"}})",
        claudeAssistantLine("a1", claudeText(longText)),
        R"({"type":"user","uuid":"u5","message":{"role":"user","content":"next"}})",
        claudeAssistantLine("a2", manyBlocks),
        R"({"type":"user","uuid":"u6","message":{"role":"user","content":"and next"}})",
        claudeAssistantLine("a3", claudeText("side"), R"(,"isSidechain":true)"),
        claudeAssistantLine("a4", sendToPhone("/f/a.png") + "," +
                                      R"({"type":"text","text":"mulling","thinking":true})"),
        R"({"type":"user","uuid":"u4","message":{"role":"user","content":[{"type":"tool_result","content":[{"type":"image","source":{"type":"base64","data":"QUJD"}}]}]}})",
        R"({"type":"assistant","uuid":"a5","message":{"content":[{"type":"text","text":"deep"}],"x":)" +
            deep + "}}",
        claudeAssistantLine("a6", claudeText("Done.")),
    };
    testing::TempDir dir("claude-values");
    std::string file;
    std::vector<std::string> recordBytes;
    for (const auto& line : lines) {
        file += line + "\n";
        platform::Json value;
        const auto withValue = TranscriptConverter::convert(line, &value);
        const auto plain = TranscriptConverter::convert(line);
        EXPECT_EQ(withValue, plain) << line.substr(0, 80);
        if (!plain.output.record)
            continue;
        recordBytes.push_back(*plain.output.record);
        const auto parsed = platform::json::tryParse(*plain.output.record);
        ASSERT_TRUE(parsed) << line.substr(0, 80);
        EXPECT_EQ(value, *parsed) << line.substr(0, 80);
    }
    ASSERT_EQ(recordBytes.size(), 11u); // the deep line writes nothing

    const auto read =
        waitFor(Reader().read({SessionTranscriptKind::claude, dir.write("v.jsonl", file), "v"}));
    EXPECT_EQ(read, Reader::render(recordBytes, 300, false));
    ASSERT_EQ(read.messages.size(), 9u);
    EXPECT_EQ(read.messages[0].text, "Hello there");
    EXPECT_EQ(read.messages[1].text, std::string(40'000, 'p') + "\n…[truncated 10 characters]");
    EXPECT_EQ(read.messages[2].text, "/review now");
    EXPECT_EQ(read.messages[3].text, std::string(20'000, 'l') + "\n…[truncated 5000 characters]");
    // The record over 200,000 bytes is written again with every string cut at 2,000 characters.
    const std::string cutTail = "\n…[truncated 17000 characters]";
    ASSERT_EQ(read.messages[5].text.size(), 12 * (2'000 + cutTail.size()));
    EXPECT_EQ(read.messages[5].text.substr(0, 2'000 + cutTail.size()), std::string(2'000, 'a') + cutTail);
    // The side chain, the thinking block, the tool result and the line too deep to write add no text.
    EXPECT_EQ(read.messages[7].text, "Done.");
    EXPECT_EQ(read.messages[8].kind, MessageKind::deliveredFile);
    EXPECT_EQ(read.messages[8].text, "/f/a.png");
}

std::string dshUserLine(int seq, const std::string& said) {
    return R"({"type":"user/message","seq":)" + std::to_string(seq) +
           R"(,"data":{"source":{"kind":"user"},"content":[{"type":"text","text":")" + said + R"("}]}})" +
           "\n";
}

std::string dshAgent(int seq, const std::string& said) {
    return R"({"type":"assistant/message","seq":)" + std::to_string(seq) + R"(,"data":{"message":{"id":"m)" +
           std::to_string(seq) + R"(","content":[{"type":"text","text":")" + said + R"("}]}}})" + "\n";
}

TEST(LiveSessionTranscriptReaderTest, DshFramesReadOneAtATime) {
    testing::TempDir dir("dsh-read");
    using zstdtest::bytesOf;
    using zstdtest::compress;
    const std::string header = R"({"type":"session","seq":0,"data":{"id":"s","cwd":"/w","version":4}})"
                               "\n";
    const std::vector<std::string> frames = {header + dshUserLine(1, "one"), dshAgent(2, "reply one"),
                                             dshUserLine(3, "two") + dshAgent(4, "reply two")};
    zstdtest::Bytes file;
    std::string whole;
    for (const auto& f : frames) {
        zstdtest::append(file, compress(bytesOf(f)));
        whole += f;
    }
    const auto path = dir / "session.v4.jsonl.zstd";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const SessionTranscriptRef ref{SessionTranscriptKind::dsh, path, "s"};
    const auto read = waitFor(Reader().read(ref));

    std::vector<std::string> records;
    for (const auto& item :
         DshSessionConverter::convert(DshSessionConverter::lines(bytesOf(whole)), "s", std::nullopt).items)
        if (item.output.record)
            records.push_back(*item.output.record);
    const auto expected = Reader::render(records, 300, false);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(read.messages.size(), 4u);

    // Damage the second frame's content: its rows go, the others stay, nothing is thrown.
    const auto walk = ZstdDecoder::frames(path, 0);
    ASSERT_EQ(walk.frames.size(), 3u);
    auto damaged = file;
    for (auto i = walk.frames[1].start + 6; i < walk.frames[1].end; ++i)
        damaged[i] ^= 0x5A;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
    const auto partial = waitFor(Reader().read(ref));
    EXPECT_LT(partial.messages.size(), 4u);
    EXPECT_FALSE(partial.messages.empty());
    EXPECT_EQ(partial.messages.front().text, "one");
}

} // namespace
} // namespace zentrova::app
