#include "app/Inject/Injector/TranscriptTurnEnd.hpp"

#include "app/Usage/ProjectNameResolver.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using Verdict = TranscriptTurnEnd::Verdict;
using TranscriptLines = std::vector<std::string>;

const std::string endTurn =
    R"({"type":"assistant","message":{"content":[{"type":"text"}],"stop_reason":"end_turn"}})";
const std::string toolUse =
    R"({"type":"assistant","message":{"content":[{"type":"tool_use"}],"stop_reason":"tool_use"}})";
const std::string prompt = R"({"type":"user","message":{"content":"hi"}})";

TEST(TranscriptTurnEndTest, TheNewestDecidingRecordWins) {
    struct Case {
        const char* name;
        TranscriptLines lines;
        std::optional<Verdict> expected;
    };
    const Case cases[] = {
        {"no lines", {}, std::nullopt},
        {"end turn", {prompt, endTurn}, Verdict::ended},
        {"tool use", {prompt, toolUse}, Verdict::running},
        {"streaming", {R"({"type":"assistant","message":{"content":[]}})"}, Verdict::running},
        {"stop sequence",
         {R"({"type":"assistant","message":{"stop_reason":"stop_sequence"}})"},
         Verdict::ended},
        {"max tokens", {R"({"type":"assistant","message":{"stop_reason":"max_tokens"}})"}, Verdict::ended},
        {"other stop", {R"({"type":"assistant","message":{"stop_reason":"pause_turn"}})"}, Verdict::running},
        {"half written last line", {endTurn, R"({"type":"assistant","mess)"}, Verdict::ended},
        {"turn duration", {toolUse, R"({"type":"system","subtype":"turn_duration"})"}, Verdict::ended},
        {"other system record", {prompt, R"({"type":"system","subtype":"compact"})"}, Verdict::running},
        {"meta without origin", {endTurn, R"({"type":"user","isMeta":true})"}, Verdict::ended},
        {"meta from a peer",
         {endTurn, R"({"type":"user","isMeta":true,"origin":{"kind":"peer"}})"},
         Verdict::running},
        {"task notification",
         {endTurn, R"({"type":"user","origin":{"kind":"task-notification"}})"},
         Verdict::ended},
        {"sidechain", {endTurn, R"({"type":"user","isSidechain":true})"}, Verdict::ended},
        {"only sidechains", {R"({"type":"user","isSidechain":true})"}, std::nullopt},
        {"message not an object", {prompt, R"({"type":"assistant","message":"x"})"}, Verdict::running},
        {"summary and junk", {R"({"type":"summary"})", "[1,2]", R"({"type":3})"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptTurnEnd::verdict(c.lines), c.expected) << c.name;
}

TEST(TranscriptTurnEndTest, EncodesProjectFolders) {
    EXPECT_EQ(ProjectNameResolver::encode("/Users/me/my_app.v2"), "-Users-me-my-app-v2");
    EXPECT_EQ(ProjectNameResolver::encode("/tmp/\u00E9\U0001F600"), "-tmp----");
}

TEST(TranscriptTurnEndTest, ReadsOnlyTheLastQuarterMebibyte) {
    testing::TempDir dir("turn");
    const std::string cwd = "/work/my_app.v2";
    const std::string projectFolder = "-work-my-app-v2/";
    EXPECT_FALSE(TranscriptTurnEnd::read(dir.path(), cwd, "missing"));

    // The first line decides; everything after it is skipped filler.
    auto build = [&](std::size_t size) {
        // A leading blank keeps the record whole when the first byte is cut off.
        std::string content = " " + endTurn + "\n";
        std::string filler = R"({"type":"summary","x":")";
        std::size_t padding = size - content.size() - filler.size() - 3;
        content += filler + std::string(padding, 'a') + "\"}\n";
        EXPECT_EQ(content.size(), size);
        return content;
    };
    dir.write(projectFolder + "exact.jsonl", build(TranscriptTurnEnd::tailBytes));
    EXPECT_EQ(TranscriptTurnEnd::read(dir.path(), cwd, "exact"), Verdict::ended);
    dir.write(projectFolder + "over.jsonl", build(TranscriptTurnEnd::tailBytes + 1));
    EXPECT_FALSE(TranscriptTurnEnd::read(dir.path(), cwd, "over"));

    dir.write(projectFolder + "empty.jsonl", "");
    EXPECT_FALSE(TranscriptTurnEnd::read(dir.path(), cwd, "empty"));
    dir.write(projectFolder + "damaged.jsonl", prompt + "\n\xFF\xFE\n");
    EXPECT_EQ(TranscriptTurnEnd::read(dir.path(), cwd, "damaged"), Verdict::running);
}

} // namespace
} // namespace zentrova::app
