// The bounded readers of a rollout: its head, the turn state at its tail and the session index.

#include "app/Mirror/Transcripts/CodexRolloutConverter.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using platform::Json;
using Converter = CodexRolloutConverter;

// Every record ends with a line feed, the last one too. Tests that need an unterminated or broken
// last line append it by hand.
std::string rolloutJsonl(const std::vector<Json>& records) {
    std::string out;
    for (const auto& record : records)
        out += platform::json::writeCompact(record) + "\n";
    return out;
}

// Takes the payload by value and moves it in, so callers can pass a braced list directly.
Json rolloutMeta(Json payload) {
    return {{"type", "session_meta"}, {"payload", std::move(payload)}};
}

Json turnContext(Json payload) {
    return {{"type", "turn_context"}, {"payload", std::move(payload)}};
}

// A prompt as the rollout stores it: the text sits in a list of content parts, and Json::array
// makes sure the single part stays wrapped in a list.
Json rolloutUser(const std::string& text) {
    return {{"type", "response_item"},
            {"payload",
             {{"type", "message"},
              {"role", "user"},
              {"content", Json::array({{{"type", "input_text"}, {"text", text}}})}}}};
}

// An empty message leaves the key out altogether instead of writing an empty string.
Json lifecycle(const std::string& kind, const std::string& message = "") {
    Json payload{{"type", kind}};
    if (!message.empty())
        payload["last_agent_message"] = message;
    return {{"type", "event_msg"}, {"payload", std::move(payload)}};
}

TEST(CodexRolloutReadersTest, HeadCollectsSessionFacts) {
    testing::TempDir dir("codex-head");
    // The records compete for the same fields on purpose. The second session id, the second model
    // and the second approval policy must all lose to the first ones.
    const auto file = dir.write(
        "r.jsonl",
        rolloutJsonl(
            {rolloutMeta({{"id", "thread-1"},
                          {"cwd", ""},
                          {"originator", "codex_cli_rs"},
                          {"source", {{"vscode", 1}, {"cli", 2}}}}),
             rolloutMeta({{"id", "thread-2"}, {"source", "exec"}, {"thread_source", "user"}}),
             turnContext({{"cwd", "/work/p"}, {"model", "gpt-5"}, {"approval_policy", "on-request"}}),
             turnContext({{"model", "other"}, {"approval_policy", "never"}}),
             rolloutUser("<environment_context>/work/p</environment_context>"),
             rolloutUser("please fix <zentrova-system>ctx"), rolloutUser("second prompt")}) +
            "{broken\n");
    const auto head = Converter::head(file);
    EXPECT_EQ(head.sessionId, "thread-1");
    // The session record has an empty cwd, which does not count as a value, so the one from the
    // first turn context fills the gap.
    EXPECT_EQ(head.cwd, "/work/p");
    EXPECT_EQ(head.originator, "codex_cli_rs");
    // The first record's source is an object and gives no text, so the text comes from the second
    // record. The object flag from the first stays set beside it.
    EXPECT_EQ(head.source, "exec");
    EXPECT_TRUE(head.sourceIsObject);
    // The kind is a key of the source object. Here cli is taken although vscode is written first.
    EXPECT_EQ(head.sourceKind, "cli");
    EXPECT_EQ(head.threadSource, "user");
    EXPECT_EQ(head.model, "gpt-5");
    EXPECT_EQ(head.approvalPolicy, "on-request");
    // Two things happen on the way to this text: the prompt holding just the environment context
    // is skipped, and the next one is cut at the system tag and trimmed. "second prompt" comes too
    // late to matter.
    EXPECT_EQ(head.firstUserText, "please fix");
    EXPECT_TRUE(head.driverIsPelto);
}

TEST(CodexRolloutReadersTest, HeadLimitsAndMissingFile) {
    testing::TempDir dir("codex-head");
    const auto file =
        dir.write("r.jsonl", rolloutJsonl({rolloutMeta({{"id", "t"}, {"source", Json::object()}}),
                                           rolloutUser("<user_instructions>x"), turnContext({{"cwd", "/a"}}),
                                           rolloutUser("typed")}));
    // The third argument limits the lines. With 0 nothing is read into the head, and it equals a
    // default one.
    EXPECT_EQ(Converter::head(file, 1 << 20, 0), CodexRolloutHead{});
    // Two lines cover the session record and the injected instructions. The cwd stands in the
    // third line and stays unset. The empty source object sets the flag but has no key to name a
    // kind.
    const auto two = Converter::head(file, 1 << 20, 2);
    EXPECT_EQ(two.sessionId, "t");
    EXPECT_TRUE(two.sourceIsObject);
    EXPECT_FALSE(two.sourceKind.has_value());
    EXPECT_FALSE(two.cwd.has_value());
    const auto all = Converter::head(file);
    EXPECT_EQ(all.cwd, "/a");
    // Text opening with the user_instructions tag is not taken as typed by the user, so the search
    // runs on to the fourth line.
    EXPECT_EQ(all.firstUserText, "typed");
    // A byte limit that cuts the first line leaves nothing parsable.
    EXPECT_EQ(Converter::head(file, 10), CodexRolloutHead{});
    // A file that cannot be found gives the same default head as an unreadable line, not an
    // exception; callers cannot tell the two apart from the result.
    EXPECT_EQ(Converter::head(dir / "missing.jsonl"), CodexRolloutHead{});
}

TEST(CodexRolloutReadersTest, TailTurnState) {
    testing::TempDir dir("codex-tail");
    // Makes the completion line over 5000 bytes long, so a reader that looks at only a short piece
    // of the tail would miss where the line starts.
    const std::string longMessage(5000, 'x');
    // The last lifecycle record decides: a start after a completion is open again, and an ordinary
    // prompt after the start does not close it. With no lifecycle record the turn counts as not
    // open.
    const struct {
        const char* name;
        std::string content;
        bool open;
    } cases[] = {
        {"running", rolloutJsonl({lifecycle("task_complete"), lifecycle("task_started"), rolloutUser("go")}),
         true},
        {"finished", rolloutJsonl({lifecycle("task_started"), lifecycle("task_complete")}), false},
        {"aborted", rolloutJsonl({lifecycle("task_started"), lifecycle("turn_aborted")}), false},
        // A long final message rides on the completion line; it still ends the turn.
        {"long completion",
         rolloutJsonl({lifecycle("task_started"), lifecycle("task_complete", longMessage)}), false},
        {"long completion, no final line feed",
         rolloutJsonl({lifecycle("task_started")}) +
             platform::json::writeCompact(lifecycle("task_complete", longMessage)),
         false},
        {"no lifecycle", rolloutJsonl({rolloutUser("a"), rolloutUser("b")}), false},
        {"crlf lines", "{\"type\":\"event_msg\",\"payload\":{\"type\":\"task_started\"}}\r\n", true},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        // The case name serves as file name and as the label shown on failure.
        const auto file = dir.write(std::string(c.name) + ".jsonl", c.content);
        EXPECT_EQ(Converter::tailTurnOpen(file), c.open) << c.name;
    }
    // Only the window counts: the start lies before the last 100 bytes.
    const auto file = dir.write(
        "window.jsonl", rolloutJsonl({lifecycle("task_started"), rolloutUser(std::string(200, 'y'))}));
    // A window of 1 MiB holds the whole file, so the start is seen. With 100 bytes the window
    // falls inside the prompt line, which alone has over 200, and the turn reads as not open.
    EXPECT_TRUE(Converter::tailTurnOpen(file, 1 << 20));
    EXPECT_FALSE(Converter::tailTurnOpen(file, 100));
    EXPECT_FALSE(Converter::tailTurnOpen(dir / "missing.jsonl"));
}

TEST(CodexRolloutReadersTest, IndexedTitle) {
    testing::TempDir home("codex-index");
    // Without an index file there is no title, and the lookup does not fail.
    EXPECT_FALSE(Converter::indexedTitle(home.path(), "t1").has_value());
    // For one id the latest usable name wins, so t3 is "new", but the blank name does not replace
    // the earlier one of t1. The id must match whole: t1x is not t1. The last line mentions t1 but
    // starts with a byte that is neither UTF-8 nor JSON, and must be skipped.
    home.write("session_index.jsonl", rolloutJsonl({{{"id", "t1"}, {"thread_name", "  First name \n"}},
                                                    {{"id", "t2"}, {"thread_name", "Other"}},
                                                    {{"id", "t1"}, {"thread_name", "   "}},
                                                    {{"id", "t1x"}, {"thread_name", "prefix match"}},
                                                    {{"id", "t3"}, {"thread_name", "old"}},
                                                    {{"id", "t3"}, {"thread_name", "new"}}}) +
                                          "\xff t1 \n");
    // The stored name has spaces and a line feed around it; the result is trimmed.
    EXPECT_EQ(Converter::indexedTitle(home.path(), "t1"), "First name");
    EXPECT_EQ(Converter::indexedTitle(home.path(), "t3"), "new");
    EXPECT_FALSE(Converter::indexedTitle(home.path(), "t9").has_value());
}

TEST(CodexRolloutReadersTest, IndexedTitleReadsOnlyTheIndexTail) {
    testing::TempDir home("codex-index");
    std::string content = rolloutJsonl({{{"id", "early"}, {"thread_name", "gone"}}});
    // As many line feeds as the whole tail window push the first entry out of it, wherever the
    // later entry ends. Being empty lines, they add no records of their own.
    content += std::string(Converter::indexTailBytes, '\n');
    content += rolloutJsonl({{{"id", "late"}, {"thread_name", "kept"}}});
    home.write("session_index.jsonl", content);
    // Its entry exists in the file but lies before the window, so the id counts as having no
    // title.
    EXPECT_FALSE(Converter::indexedTitle(home.path(), "early").has_value());
    EXPECT_EQ(Converter::indexedTitle(home.path(), "late"), "kept");
}

} // namespace
} // namespace zentrova::app
