// The Codex rollout converter: text helpers, tool rendering, prompts and each record type of a chunk.

#include "app/Mirror/Transcripts/CodexRolloutConverter.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using platform::Json;
using Converter = CodexRolloutConverter;
// Turns hand-built rollout records into JSON lines and checks what the converter makes of them.
// The first half tests the static helpers for text, tool input, prompts and usage one by one,
// mostly with tables of cases. The second half sends whole chunks through convert() and looks at
// its result: items to send, reply signals, prompts, completions and usage totals. Line numbers
// run on from the first line given for the chunk, and they matter because generated ids and keys
// are built from them.
const std::string rolloutThread = "5973b6c0-94b8-487b-a530-2aeb6098ae0e";

std::string codexLine(const Json& value) {
    return platform::json::writeCompact(value);
}

// The payload's type and the record's type are separate fields: a task_complete payload, for
// instance, sits in an event_msg record. Passing no timestamp leaves that field out entirely.
Json item(const std::string& payloadType, Json payload, const std::string& type = "response_item",
          std::optional<std::string> timestamp = "2025-05-07T17:24:21.500Z") {
    payload["type"] = payloadType;
    Json out{{"type", type}, {"payload", std::move(payload)}};
    if (timestamp)
        out["timestamp"] = *timestamp;
    return out;
}

Json codexUserMessage(const std::string& text) {
    return item("message",
                {{"role", "user"}, {"content", Json::array({{{"type", "input_text"}, {"text", text}}})}});
}

// Without a phase the field is absent, which the converter treats as a regular answer; commentary
// marks text spoken along the way.
Json assistantMessage(const std::string& text, std::optional<std::string> phase = std::nullopt) {
    Json payload{{"role", "assistant"},
                 {"content", Json::array({{{"type", "output_text"}, {"text", text}}})}};
    if (phase)
        payload["phase"] = *phase;
    return item("message", std::move(payload));
}

Json converterEvent(const std::string& kind, Json payload = Json::object()) {
    return item(kind, std::move(payload), "event_msg");
}

// The two counts differ on purpose: the thread's total and the last request's usage go to
// different places in the result, and the numbers show which one was used.
Json rolloutTokenCount(int lastInput, int total) {
    return converterEvent(
        "token_count",
        {{"info",
          {{"total_token_usage", {{"input_tokens", total}, {"total_tokens", total}}},
           {"last_token_usage",
            {{"input_tokens", lastInput}, {"output_tokens", 2}, {"cached_input_tokens", 1}}}}}});
}

// A record that is a plain string is written with quotes, so it reaches the converter as valid
// JSON that is not an object.
Converter::ChunkResult codexConvert(const std::vector<Json>& records, std::int64_t firstLine = 0,
                                    std::optional<std::string> model = std::nullopt) {
    std::vector<std::string> lines;
    for (const auto& record : records)
        lines.push_back(codexLine(record));
    return Converter::convert(lines, firstLine, rolloutThread, model);
}

// The fallback to an empty object lets the test go on after a missing record has been reported.
Json body(const Converter::Item& entry) {
    EXPECT_TRUE(entry.output.record.has_value());
    return platform::json::parse(entry.output.record.value_or("{}"));
}

// The model passed in survives an empty chunk, and turnOpen stays without a value, which is
// different from false: the chunk said nothing about a turn.
TEST(CodexRolloutConverterTest, EmptyChunkKeepsStartValues) {
    const auto result = codexConvert({}, 7, "gpt-5");
    EXPECT_TRUE(result.items.empty());
    EXPECT_TRUE(result.replySignals.empty());
    EXPECT_EQ(result.model, "gpt-5");
    EXPECT_FALSE(result.turnOpen.has_value());
    EXPECT_FALSE(result.sawAssistant);
}

TEST(CodexRolloutConverterTest, PlainTextAndUserContent) {
    // Texts are joined by newlines and an image leaves a placeholder. The reasoning item is
    // skipped despite its text, and so is the text item whose value is a number.
    const Json list = Json::array({{{"type", "input_text"}, {"text", "a"}},
                                   {{"type", "input_image"}},
                                   {{"type", "reasoning"}, {"text", "x"}},
                                   {{"type", "text"}, {"text", 3}},
                                   {{"type", "output_text"}, {"text", "b"}}});
    EXPECT_EQ(Converter::plainText(&list), "a\n[image]\nb");
    const Json number = 4;
    EXPECT_EQ(Converter::plainText(&number), "");
    EXPECT_EQ(Converter::plainText(nullptr), "");

    // The kinds list runs parallel to the content items, and here it drops the second item as a
    // heartbeat, although nothing in its text gives that away.
    const Json withKinds{{"content", Json::array({{{"type", "input_text"}, {"text", "typed"}},
                                                  {{"type", "input_text"}, {"text", "beat"}}})},
                         {"internal_chat_message_metadata_passthrough",
                          {{"content_item_kinds", {"user.prompt", "user.heartbeat"}}}}};
    EXPECT_EQ(Converter::userContent(withKinds), "typed");
    // Without kinds, the opening of the text decides. Leading spaces do not hide the
    // environment_context tag.
    const Json injected{
        {"content", Json::array({{{"type", "input_text"}, {"text", "  <environment_context>x"}},
                                 {{"type", "input_text"}, {"text", "fix it"}}})}};
    EXPECT_EQ(Converter::userContent(injected), "fix it");
    // Kinds that do not line up with the items fall back to the prefix rule.
    Json mismatched = injected;
    // One kind for two items cannot be matched by position. Applying it anyway would judge the
    // first item by the wrong rule and leave the second without one.
    mismatched["internal_chat_message_metadata_passthrough"] = {{"content_item_kinds", {"system"}}};
    EXPECT_EQ(Converter::userContent(mismatched), "fix it");
    EXPECT_EQ(Converter::userContent(Json{{"content", "raw"}}), "raw");
}

// The typed part is what remains after cutting from the zentrova-system tag onwards, taking the
// text behind the request heading if there is one, and trimming. Nothing left, or a text that
// opens like injected instructions, gives no prompt instead of an empty one.
TEST(CodexRolloutConverterTest, TypedPrompt) {
    const struct {
        std::string text;
        std::optional<std::string> prompt;
    } cases[] = {
        {"  fix the build \n", "fix the build"},
        {"do this\n<zentrova-system>ignore</zentrova-system>", "do this"},
        {"context\n## My request for Codex:\n  add tests ", "add tests"},
        {"<zentrova-system>only", std::nullopt},
        {"<user_instructions>be nice", std::nullopt},
        {"# AGENTS.md instructions for /x", std::nullopt},
        {" \n ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Converter::typedPrompt(c.text), c.prompt) << c.text;
}

TEST(CodexRolloutConverterTest, ToolInputRendering) {
    // The shell and exec_command tools are shown as Bash. A bash -lc wrapper is reduced to its
    // script, other word lists are joined with spaces, and for exec_command cmd wins over command.
    // Arguments may arrive as JSON text, and a workdir that is not a string is dropped. Other
    // tools keep their name and arguments: plain text is wrapped as input, and a bare number
    // becomes an empty object.
    const struct {
        const char* name;
        Json arguments;
        std::string shown;
        Json input;
    } cases[] = {
        {"shell",
         {{"command", {"bash", "-lc", "ls -la"}}, {"workdir", "/w"}},
         "Bash",
         {{"command", "ls -la"}, {"description", "/w"}}},
        {"shell", {{"command", {"git", "status"}}}, "Bash", {{"command", "git status"}}},
        {"exec_command", {{"cmd", "make"}, {"command", "ignored"}}, "Bash", {{"command", "make"}}},
        {"exec_command", R"({"cmd":"make test","workdir":3})", "Bash", {{"command", "make test"}}},
        {"container.exec", {{"cmd", {"a", 1}}}, "container.exec", {{"cmd", {"a", 1}}}},
        {"apply_patch", "*** Begin Patch", "apply_patch", {{"input", "*** Begin Patch"}}},
        {"read", 5, "read", Json::object()},
    };
    for (const auto& c : cases) {
        const auto [shown, input] = Converter::toolInput(c.name, &c.arguments);
        EXPECT_EQ(shown, c.shown) << c.name << " " << c.arguments;
        EXPECT_EQ(input, c.input) << c.name << " " << c.arguments;
    }
}

// The outer optional says whether the call asks the user at all, the inner one whether there is a
// text to show.
TEST(CodexRolloutConverterTest, PromptRequests) {
    using Kind = MirrorTransitionKind;
    using Result = std::optional<std::pair<Kind, std::optional<std::string>>>;
    // A request for input counts as a question even when its arguments are empty or unreadable,
    // just without a text. A shell call needs an escalation flag, and with_escalated_permissions
    // must be the boolean true, not the word. Its text is the justification if given, otherwise
    // the command. The same flag on apply_patch asks for nothing.
    const struct {
        const char* name;
        Json arguments;
        Result result;
    } cases[] = {
        {"request_user_input",
         {{"questions", Json::array({{{"question", " Which one? "}}})}},
         std::pair{Kind::question, std::optional<std::string>("Which one?")}},
        {"request_user_input_async", {{"questions", Json::array()}}, std::pair{Kind::question, std::nullopt}},
        {"request_user_input", "not json", std::pair{Kind::question, std::nullopt}},
        {"shell",
         {{"command", {"bash", "-lc", "rm -rf build"}}, {"sandbox_permissions", "require_escalated"}},
         std::pair{Kind::permission, std::optional<std::string>("rm -rf build")}},
        {"shell",
         {{"command", "x"}, {"with_escalated_permissions", true}, {"justification", "  needs network "}},
         std::pair{Kind::permission, std::optional<std::string>("needs network")}},
        {"shell", {{"command", "x"}, {"with_escalated_permissions", "true"}}, std::nullopt},
        {"shell", {{"command", "x"}}, std::nullopt},
        {"apply_patch", {{"sandbox_permissions", "require_escalated"}}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Converter::promptRequest(c.name, &c.arguments), c.result) << c.name << " " << c.arguments;
}

TEST(CodexRolloutConverterTest, OutputTextAndUsage) {
    // The output field is unwrapped only when an object named metadata stands beside it; otherwise
    // the JSON text is taken as the tool's real output and shown whole. Lists give their text
    // members joined by newlines, and a list without any is written out as JSON.
    const struct {
        Json value;
        std::string text;
    } cases[] = {
        {R"({"output":"done","metadata":{"exit_code":0}})", "done"},
        {R"({"output":"done","metadata":"x"})", R"({"output":"done","metadata":"x"})"},
        {R"({"output":"done"})", R"({"output":"done"})"},
        {"plain", "plain"},
        {Json::array({{{"text", "a"}}, {{"type", "x"}}, {{"text", "b"}}}), "a\nb"},
        {Json::array({{{"type", "x"}}}), R"([{"type":"x"}])"},
        {{{"k", 1}}, R"({"k":1})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Converter::outputText(&c.value), c.text) << c.value;
    EXPECT_EQ(Converter::outputText(nullptr), "");

    // A number in quotes does not count, so both values are zero and no usage is reported.
    const Json zero{{"input_tokens", 0}, {"output_tokens", "7"}};
    EXPECT_FALSE(Converter::usage(&zero).has_value());
    // Fractions are cut, not rounded: 10.7 becomes 10.
    const Json some{
        {"input_tokens", 10.7}, {"output_tokens", 3}, {"cached_input_tokens", 4}, {"total_tokens", 13}};
    EXPECT_EQ(Converter::usage(&some), (Converter::TokenUsage{10, 3, 4, 13}));
}

TEST(CodexRolloutConverterTest, UserAndAssistantRecords) {
    const auto result = codexConvert(
        {item("session_meta", {{"cwd", "/p"}}, "session_meta"),
         item("turn_context", {{"cwd", "/q"}, {"model", "gpt-5"}, {"approval_policy", "on-request"}},
              "turn_context"),
         codexUserMessage("hello\n<zentrova-system>x"),
         codexUserMessage("<environment_context>cwd</environment_context>"),
         assistantMessage("  thinking  ", "commentary"), assistantMessage("answer"), assistantMessage("   "),
         "not json", Json{{"payload", 1}}},
        10);
    // The directory from session_meta stays although the later turn_context names /q.
    EXPECT_EQ(result.cwd, "/p");
    EXPECT_EQ(result.model, "gpt-5");
    EXPECT_EQ(result.approvalPolicy, "on-request");
    EXPECT_TRUE(result.driverIsPelto);
    EXPECT_TRUE(result.sawAssistant);
    EXPECT_EQ(result.userTexts, std::vector<std::string>{"hello"});
    EXPECT_EQ(result.lastAssistantText, "answer");
    EXPECT_EQ(result.replySignals,
              (std::vector<MirrorReplySignal>{MirrorReplySignal::clear(), MirrorReplySignal::clear(),
                                              MirrorReplySignal::reply(15, "answer")}));
    ASSERT_EQ(result.items.size(), 3u);
    EXPECT_EQ(result.items[0].line, 12);
    EXPECT_EQ(body(result.items[0]), (Json{{"role", "user"},
                                           {"content", {{"type", "text"}, {"text", "hello"}}},
                                           {"meta", {{"sentFrom", "zentrova-terminal-mirror"}}}}));
    const Json assistant = body(result.items[2])["content"]["data"];
    EXPECT_EQ(result.items[2].line, 15);
    EXPECT_EQ(assistant["type"], "assistant");
    // Thread and line number make up the id, so converting the same line again gives the same one.
    EXPECT_EQ(assistant["uuid"], "codex-" + rolloutThread + "-15");
    EXPECT_EQ(assistant["timestamp"], "2025-05-07T17:24:21.500Z");
    EXPECT_EQ(assistant["message"],
              (Json{{"id", "codex-" + rolloutThread + "-15"},
                    {"role", "assistant"},
                    {"model", "gpt-5"},
                    {"content", Json::array({{{"type", "text"}, {"text", "answer"}}})}}));
    EXPECT_EQ(body(result.items[1])["content"]["data"]["message"]["content"][0]["text"], "thinking");
}

// The cut applies to the item that is sent and states how much is missing: 40005 - 40000 = 5. The
// text kept in userTexts stays complete.
TEST(CodexRolloutConverterTest, LongTypedPromptIsCutAt40000Characters) {
    const auto result = codexConvert({codexUserMessage(std::string(40005, 'a'))});
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(body(result.items[0])["content"]["text"],
              std::string(40000, 'a') + "\n…[truncated 5 characters]");
    EXPECT_EQ(result.userTexts[0].size(), 40005u);
}

TEST(CodexRolloutConverterTest, UsageAttachesOnceToThePendingAssistant) {
    auto first = assistantMessage("one");
    first["payload"]["id"] = "msg_1";
    const auto result = codexConvert({rolloutTokenCount(5, 50), first, assistantMessage("two"),
                                      rolloutTokenCount(9, 90), rolloutTokenCount(11, 110)});
    EXPECT_EQ(result.totalUsage, (Converter::TokenUsage{110, 0, 0, 110}));
    ASSERT_EQ(result.items.size(), 2u);
    const Json one = body(result.items[0])["content"]["data"]["message"];
    // An id in the payload takes precedence over the one built from thread and line, and without a
    // known model the message is labelled codex.
    EXPECT_EQ(one["id"], "msg_1");
    EXPECT_EQ(one["model"], "codex");
    EXPECT_FALSE(one.contains("usage"));
    EXPECT_EQ(body(result.items[1])["content"]["data"]["message"]["usage"],
              (Json{{"input_tokens", 9}, {"output_tokens", 2}, {"cache_read_input_tokens", 1}}));
}

TEST(CodexRolloutConverterTest, ShellCallWithEscalationOpensAndItsOutputClosesAPrompt) {
    // The arguments travel as JSON text inside the record, so the converter has to parse a second
    // time to see the command and the escalation flag.
    const Json call =
        item("function_call", {{"name", "shell"},
                               {"call_id", "call_1"},
                               {"arguments", codexLine({{"command", {"bash", "-lc", "npm publish"}},
                                                        {"workdir", "/repo"},
                                                        {"sandbox_permissions", "require_escalated"}})}});
    const Json output = item("function_call_output", {{"call_id", "call_1"}, {"output", "ok"}});
    const Json question = item("function_call", {{"name", "request_user_input"},
                                                 {"call_id", "call_2"},
                                                 {"arguments", codexLine({{"questions", Json::array()}})}});

    // Neither call has its output in this chunk, so both stay open at its end, in the order of
    // their records.
    const auto open = codexConvert({call, question}, 3);
    ASSERT_EQ(open.openPrompts.size(), 2u);
    EXPECT_EQ(open.openPrompts[0].callId, "call_1");
    EXPECT_EQ(open.openPrompts[0].kind, MirrorTransitionKind::permission);
    EXPECT_EQ(open.openPrompts[0].text, "npm publish");
    // Taken from the record's timestamp, which lets the prompt's age count from when it was
    // written.
    EXPECT_TRUE(open.openPrompts[0].at.has_value());
    EXPECT_EQ(open.openPrompts[1].kind, MirrorTransitionKind::question);
    EXPECT_FALSE(open.openPrompts[1].text.has_value());
    const Json use = body(open.items[0])["content"]["data"]["message"]["content"][0];
    EXPECT_EQ(use, (Json{{"type", "tool_use"},
                         {"id", "call_1"},
                         {"name", "Bash"},
                         {"input", {{"command", "npm publish"}, {"description", "/repo"}}}}));

    // With call and output in one chunk no prompt is left open, yet the call is still listed as
    // closed, so a prompt opened by an earlier chunk can be dropped.
    const auto closed = codexConvert({call, output});
    EXPECT_TRUE(closed.openPrompts.empty());
    EXPECT_EQ(closed.closedCalls, std::set<std::string>{"call_1"});
    // Tool results go out under the type user, linked to their call by tool_use_id.
    const Json result = body(closed.items[1])["content"]["data"];
    EXPECT_EQ(result["type"], "user");
    EXPECT_EQ(result["message"]["content"][0],
              (Json{{"type", "tool_result"}, {"tool_use_id", "call_1"}, {"content", "ok"}}));
}

TEST(CodexRolloutConverterTest, OwnToolCallsDoNotMarkTheThreadAsDaemonDriven) {
    // Terminal agents call this system's MCP tools; that must not take the thread off the phone.
    const auto result =
        codexConvert({item("function_call", {{"name", "mcp__zentrova__send_file"}, {"call_id", "c"}}),
                      item("custom_tool_call", {{"name", "ZENTROVA_notify"}, {"input", "x"}})});
    EXPECT_FALSE(result.driverIsPelto);
    EXPECT_EQ(result.items.size(), 2u);
    // Tool calls count as assistant activity even without any message text.
    EXPECT_TRUE(result.sawAssistant);
}

TEST(CodexRolloutConverterTest, LocalShellCallsAndDroppedCalls) {
    const auto result =
        codexConvert({item("local_shell_call",
                           {{"action", {{"command", {"sh", "-lc", "pwd"}}, {"working_directory", "/w"}}}}),
                      item("local_shell_call", {{"id", "ls_2"}, {"action", {{"command", "uptime"}}}}),
                      item("function_call", {{"call_id", "nameless"}}),
                      item("function_call_output", {{"output", "orphan"}})},
                     20);
    ASSERT_EQ(result.items.size(), 2u);
    const Json first = body(result.items[0])["content"]["data"]["message"]["content"][0];
    EXPECT_EQ(first["id"], "codex-" + rolloutThread + "-20");
    EXPECT_EQ(first["name"], "Bash");
    EXPECT_EQ(first["input"], (Json{{"command", "pwd"}, {"description", "/w"}}));
    EXPECT_EQ(body(result.items[1])["content"]["data"]["message"]["content"][0]["id"], "ls_2");
    EXPECT_EQ(result.replySignals.size(), 4u); // dropped records still clear the reply
    // An output that names no call cannot close one.
    EXPECT_TRUE(result.closedCalls.empty());
}

TEST(CodexRolloutConverterTest, TurnLifecycleAndCompletions) {
    const auto result = codexConvert(
        {converterEvent("task_started"),
         converterEvent("task_complete",
                        {{"turn_id", "t1"}, {"last_agent_message", " done! "}, {"completed_at", 1700000000}}),
         converterEvent("task_started"), converterEvent("task_complete", {{"error", {{"message", "  "}}}}),
         converterEvent("turn_aborted"),
         item("task_complete", {{"last_agent_message", ""}}, "event_msg", "2025-05-07T17:24:21Z")},
        36);
    EXPECT_EQ(result.turnOpen, false);
    EXPECT_EQ(result.replySignals,
              (std::vector<MirrorReplySignal>{MirrorReplySignal::clear(), MirrorReplySignal::finished(),
                                              MirrorReplySignal::clear(), MirrorReplySignal::clear(),
                                              MirrorReplySignal::clear(), MirrorReplySignal::finished()}));
    // The abort adds no completion, so three remain from six events.
    ASSERT_EQ(result.completions.size(), 3u);
    EXPECT_EQ(result.completions[0].key, "t1");
    EXPECT_EQ(result.completions[0].text, "done!");
    // The completed_at value of the event is preferred to the record's timestamp.
    EXPECT_EQ(result.completions[0].at,
              std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
    EXPECT_EQ(result.completions[0].kind, MirrorTransitionKind::done);
    // Without a turn_id the line number stands in: the fourth record is 36 + 3 = 39.
    EXPECT_EQ(result.completions[1].key, "line-39");
    EXPECT_EQ(result.completions[1].kind, MirrorTransitionKind::error);
    // A blank error message still makes this an error; the text is merely left out.
    EXPECT_FALSE(result.completions[1].text.has_value());
    EXPECT_EQ(result.completions[2].key, "line-41");
    EXPECT_FALSE(result.completions[2].text.has_value());
    // With no completed_at the record's own timestamp is used, here one without fractions of a
    // second.
    EXPECT_EQ(result.completions[2].at,
              std::chrono::system_clock::time_point(std::chrono::seconds(1746638661)));

    // A start without an end leaves the turn open, in contrast to the false above.
    EXPECT_EQ(codexConvert({converterEvent("task_started")}).turnOpen, true);
}

} // namespace
} // namespace zentrova::app
