// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Mirror/Transcripts/TerminalSessionScanner.hpp"

#include "app/Mirror/Transcripts/ClaudeTranscriptHints.hpp"
#include "app/tests/MirrorEngineTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using namespace mirrortest;

TEST(TerminalSessionScannerTest, CandidatesAreRecentNonEmptyTranscriptsNewestFirst) {
    TranscriptTree tree;
    const auto now = std::chrono::system_clock::now();
    tree.write(sessionId(1), {"x"}, now - std::chrono::seconds(10));
    tree.write(sessionId(2), {"x"}, now - std::chrono::seconds(5), "-other");
    tree.write(sessionId(3), {"x"}, now - std::chrono::seconds(100)); // exactly the window
    tree.write(sessionId(4), {"x"}, now - std::chrono::seconds(101)); // outside it
    tree.write(sessionId(5), {"x"}, now - std::chrono::seconds(5), ".hidden");
    const auto empty = tree.file(sessionId(6));
    std::ofstream(empty).close();
    tree.write(sessionId(7).substr(1), {"x"}, now); // 35 characters
    tree.write(sessionId(8) + "g", {"x"}, now);     // 37 characters
    tree.write("g" + sessionId(9).substr(1), {"x"}, now);
    TerminalSessionScanner scanner;
    scanner.projectsDirectory = tree.projects;
    const auto found = scanner.candidates(now, std::chrono::seconds(100), 10);
    std::vector<std::string> ids;
    for (const auto& c : found) {
        ids.push_back(c.claudeSessionId);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{sessionId(2), sessionId(1), sessionId(3)}));
    EXPECT_EQ(found[0].projectDirectoryName, "-other");
    EXPECT_EQ(found[1].size, 2u);
    EXPECT_EQ(scanner.candidates(now, std::chrono::seconds(100), 2).size(), 2u);

    auto all = scanner.allSessionIds();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{sessionId(1), sessionId(2), sessionId(3), sessionId(4),
                                             sessionId(5), sessionId(6)}));
}

TEST(TerminalSessionScannerTest, HeadReadsTheFirstFactsOfATranscript) {
    TranscriptTree tree;
    const auto file = tree.write(
        sessionId(1),
        {R"({"type":"system","cwd":"","uuid":""})", R"({"type":"summary","summary":"Fix it"})",
         R"({"type":"user","uuid":"u1","cwd":"/w","entrypoint":"cli","message":{"content":"<b></b>"}})",
         Lines::user("u2", "first prompt"), Lines::user("u3", "second"), Lines::user("u4", "third")},
        std::chrono::system_clock::now());
    TerminalSessionScanner scanner;
    const auto head = scanner.head(file, 262144, 200);
    EXPECT_EQ(head.cwd, "/w");
    EXPECT_EQ(head.entrypoint, "cli");
    EXPECT_EQ(head.firstUuid, "");
    EXPECT_EQ(head.summary, "Fix it");
    EXPECT_EQ(head.firstUserText, "first prompt");
    EXPECT_TRUE(head.hasFollowUp);
    EXPECT_EQ(scanner.head(file, 10, 200), TerminalSessionHead{}) << "a first line longer than the read";
    EXPECT_EQ(scanner.head(tree.projects / "missing.jsonl", 100, 10), TerminalSessionHead{});
}

TEST(TerminalSessionScannerTest, TranscriptHintsCountAcceptedPrompts) {
    TranscriptTree tree;
    const auto file = tree.write(sessionId(1),
                                 {Lines::user("u1", "one"), Lines::assistant("a", "x"),
                                  Lines::user("u2", "two"), Lines::user("u3", "<tags/>")},
                                 std::chrono::system_clock::now());
    const auto read = ClaudeTranscriptHints::read(file, 4000000);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->hints.userMessageCount, 2);
    EXPECT_EQ(read->firstPrompt, "one");
    EXPECT_FALSE(read->truncated);
    const auto cut = ClaudeTranscriptHints::read(file, 20);
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(cut->truncated);
    EXPECT_EQ(cut->hints.userMessageCount, 1) << "a truncated read reports at least one";
    EXPECT_FALSE(ClaudeTranscriptHints::read(tree.projects / "none.jsonl", 10).has_value());
}

} // namespace
} // namespace zentrova::app
