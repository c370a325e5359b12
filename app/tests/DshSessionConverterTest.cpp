// The dsh session converter: event by event, the records it builds, the chunk's sums and signals,
// completions and decided approvals, tool renderings and the daemon-driven rule.

#include "app/Mirror/Transcripts/DshSessionConverter.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using platform::Json;
using DshConverter = DshSessionConverter;

// The missing record is only a non-fatal failure that names the item's seq. The helper then
// returns a default Json rather than dereferencing an empty optional.
Json dshRecord(const DshConverter::Item& item) {
    EXPECT_TRUE(item.output.record) << item.seq;
    return item.output.record ? Json::parse(*item.output.record) : Json();
}

/// The agent data inside an encoded agent record.
Json agentData(const DshConverter::Item& item) {
    // The outer record must stay in a named local, because content refers into it. The data is
    // copied out by the return value before outer is destroyed.
    const Json outer = dshRecord(item);
    const Json& content = outer.at("content");
    return content.at("data");
}

// Every call through here uses the same session id and no starting model. Tests that need a model
// from earlier in the session call the converter directly.
DshConverter::ChunkResult convert(const std::vector<std::string>& lines) {
    return DshConverter::convert(lines, "session-1", std::nullopt);
}

TEST(DshSessionConverterTest, SeqGatesEveryLine) {
    // The lines differ in which of the two required fields they lack or spoil, so each one tries a
    // separate way of being skipped.
    const auto result = convert({
        R"({"type":"turn/start","data":{}})", // no seq: nothing at all
        R"({"type":"turn/start","seq":"3"})", // seq not a number
        "not json",
        R"({"type":"something/new","seq":4})", // unknown type: counts for lastSeq
        R"({"seq":5})",                        // no type
    });
    EXPECT_TRUE(result.items.empty());
    EXPECT_TRUE(result.replySignals.empty());
    // The unknown type at seq 4 counts, but the typeless line at seq 5 does not. A line therefore
    // needs both a numeric seq and a type to move lastSeq, even if it yields no item and no
    // signal.
    EXPECT_EQ(result.lastSeq, 4);
    EXPECT_FALSE(convert({R"({"type":"turn/start"})"}).lastSeq);
}

TEST(DshSessionConverterTest, UserMessages) {
    // The first three literals have no commas between them, so they join into a single event line.
    // A comma there would cut the JSON into pieces that no longer parse.
    const auto result = convert({
        R"({"type":"user/message","seq":1,"time":1700000000000,"data":{"source":{"kind":"user"},"content":[)"
        R"({"type":"text","text":" look at "},{"type":"image"},{"type":"file","attachment":{"name":"a.txt"}},)"
        R"({"type":"file"},{"type":"other","text":"x"}]}})",
        R"({"type":"user/message","seq":2,"data":{"source":{"kind":"system"},"content":[{"type":"text","text":"hi"}]}})",
        R"({"type":"user/message","seq":3,"data":{"source":{"kind":"user"},"content":[{"type":"text","text":"  "}]}})",
    });
    // Trimming applies to the joined text and not to each part: the leading space of " look at "
    // goes, but its trailing space survives before the newline. An image or a file becomes a
    // placeholder, a file without an attachment name becomes plain "[file]", and a part of another
    // type is dropped although it carries text.
    EXPECT_EQ(result.userTexts, (std::vector<std::string>{"look at \n[image]\n[file: a.txt]\n[file]"}));
    // Only seq 1 becomes an item. Seq 2 has the source kind "system", and seq 3 is blank once
    // trimmed.
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].seq, 1);
    const Json user = dshRecord(result.items[0]);
    EXPECT_EQ(user.at("role"), "user");
    EXPECT_EQ(user.at("meta").at("sentFrom"), "zentrova-terminal-mirror");
    // Each user message clears the pending reply, including the two that give no item. They also
    // advance lastSeq to 3, whereas a dropped assistant message does not.
    EXPECT_EQ(result.replySignals, std::vector<MirrorReplySignal>(3, MirrorReplySignal::clear()));
    EXPECT_EQ(result.lastSeq, 3);
    EXPECT_FALSE(result.driverIsPelto);
}

TEST(DshSessionConverterTest, DaemonDrivenOnlyBySystemMarkerInATypedPrompt) {
    // The text is pasted into the JSON without escaping, so it must not contain quotes,
    // backslashes or newlines. The raw literal ends right after the quote that opens the text
    // value.
    const auto prompt = [](const std::string& said) {
        return R"({"type":"user/message","seq":1,"data":{"source":{"kind":"user"},"content":[{"type":"text","text":")" +
               said + R"("}]}})";
    };
    const auto toolCall = [](const std::string& name) {
        return R"({"type":"assistant/message","seq":2,"data":{"message":{"content":[{"type":"tool-call","id":"c","name":")" +
               name + R"(","arguments":{}}]}}})";
    };
    // The last row carries the same marker as the first and differs in its source kind, which is
    // enough to leave the flag unset. Tool names do not set it either, whether typed in a prompt
    // or called by the assistant.
    const struct {
        std::string line;
        bool driven;
    } cases[] = {
        {prompt("<zentrova-system> run the task"), true},
        {prompt("remember to call send_to_phone"), false},
        {prompt("share_local_port 8080 please"), false},
        {toolCall("mcp__zentrova__send_to_phone"), false},
        {toolCall("preview_to_phone"), false},
        {R"({"type":"user/message","seq":1,"data":{"source":{"kind":"system"},"content":[{"type":"text","text":"<zentrova-system>"}]}})",
         false},
    };
    // Each row is converted as a chunk of its own, so a flag set by one row cannot leak into the
    // next.
    for (const auto& c : cases)
        EXPECT_EQ(convert({c.line}).driverIsPelto, c.driven) << c.line;
}

TEST(DshSessionConverterTest, AssistantMessages) {
    // Five events go in: text mixed with tool calls, plain text, blank text, content that is a
    // string instead of a list, and data without a message. Only the first two can give items.
    const auto result = DshConverter::convert(
        {
            R"({"type":"assistant/message","seq":7,"time":1700000000123,"data":{"message":{"id":"m1",)"
            R"("source":{"model":"dsh-large"},"content":[{"type":"text","text":" one "},)"
            R"({"type":"tool-call","id":"c1","name":"bash","arguments":"{\"command\":\"ls\",\"cwd\":\"/\"}"},)"
            R"({"type":"text","text":"two"},{"type":"tool-call","name":"nameless"}]},)"
            R"("usage":{"inputTokens":10,"outputTokens":5}}})",
            R"({"type":"assistant/message","seq":8,"data":{"message":{"content":[{"type":"text","text":"done"}]},)"
            R"("usage":{"inputTokens":3,"cacheReadTokens":7}}})",
            R"({"type":"assistant/message","seq":9,"data":{"message":{"content":[{"type":"text","text":"  "}]}}})",
            R"({"type":"assistant/message","seq":10,"data":{"message":{"content":"text"}}})",
            R"({"type":"assistant/message","seq":11,"data":{}})",
        },
        "session-1", "dsh-small");
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_TRUE(result.sawAssistant);
    EXPECT_EQ(result.lastSeq, 8); // the dropped messages leave it
    // The model named in the first message replaces the "dsh-small" passed in. The second message
    // names none, so "dsh-large" stays.
    EXPECT_EQ(result.model, "dsh-large");
    // The sums run over the chunk in the order input, output, cache read: 10 + 3 = 13, 5 + 0 = 5
    // and 0 + 7 = 7. A missing count adds zero.
    EXPECT_EQ(result.usage, (DshConverter::TokenUsage{13, 5, 7}));
    EXPECT_EQ(result.lastAssistantText, "done");
    // Five events give six signals, because every assistant message first clears and seq 8 then
    // adds its reply. Seq 7 adds none since it also calls a tool, and the three dropped messages
    // still clear.
    EXPECT_EQ(result.replySignals,
              (std::vector<MirrorReplySignal>{MirrorReplySignal::clear(), MirrorReplySignal::clear(),
                                              MirrorReplySignal::reply(8, "done"), MirrorReplySignal::clear(),
                                              MirrorReplySignal::clear(), MirrorReplySignal::clear()}));

    const Json first = agentData(result.items[0]);
    EXPECT_EQ(first.at("type"), "assistant");
    // The uuid is built from the session id and the seq, so converting the same line again gives
    // the same uuid.
    EXPECT_EQ(first.at("uuid"), "dsh-session-1-7");
    EXPECT_EQ(first.at("timestamp"), "2023-11-14T22:13:20.123Z");
    const Json& message = first.at("message");
    EXPECT_EQ(message.at("id"), "m1");
    EXPECT_EQ(message.at("model"), "dsh-large");
    // Here each text part is trimmed by itself, unlike in user messages. The arguments arrive as a
    // string of JSON and are parsed, the cwd key is left out for bash, and the tool call without
    // an id is dropped.
    EXPECT_EQ(message.at("content"),
              Json::parse(R"([{"type":"text","text":"one"},)"
                          R"({"type":"tool_use","id":"c1","name":"Bash","input":{"command":"ls"}},)"
                          R"({"type":"text","text":"two"}])"));
    // The event has no cacheReadTokens, yet the key is written with zero instead of being left
    // out.
    EXPECT_EQ(message.at("usage"),
              Json::parse(R"({"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":0})"));
    const Json second = agentData(result.items[1]);
    // A message without its own id falls back to the same session and seq form as the uuid:
    // session-1 and seq 8 give "dsh-session-1-8".
    EXPECT_EQ(second.at("message").at("id"), "dsh-session-1-8");
    // An event without a time gets no timestamp key at all, so readers must test for the key
    // before using it.
    EXPECT_FALSE(second.contains("timestamp"));
    EXPECT_EQ(second.at("message").at("usage").at("cache_read_input_tokens"), 7);

    // Text and a tool call in one message: the text is kept but gives no reply signal.
    const auto mixed =
        convert({R"({"type":"assistant/message","seq":1,"data":{"message":{"content":[)"
                 R"({"type":"text","text":"a"},{"type":"text","text":"b"},)"
                 R"({"type":"tool-call","id":"c","name":"read","arguments":{"path":"x"}}]}}})"});
    // Several text parts are joined with a newline, and the tool call between them and the end of
    // the message does not stop the text from being kept.
    EXPECT_EQ(mixed.lastAssistantText, "a\nb");
    EXPECT_EQ(mixed.replySignals, std::vector<MirrorReplySignal>{MirrorReplySignal::clear()});
    // With no starting model and none in the message, the result's model stays empty instead of
    // becoming an empty string.
    EXPECT_EQ(
        DshConverter::convert({R"({"type":"assistant/message","seq":1,"data":{"message":{"content":[]}}})"},
                              "s", std::nullopt)
            .model,
        std::nullopt);
}

TEST(DshSessionConverterTest, ToolResults) {
    const auto result = convert({
        R"({"type":"tool/result","seq":1,"data":{"message":{"toolCallId":"c1","content":"plain","isError":true}}})",
        R"({"type":"tool/result","seq":2,"data":{"message":{"source":{"callId":"c2"},"content":[)"
        R"({"type":"text","text":"a"},{"type":"tool-result","content":[{"text":"b"}]},{"type":"image"}]}}})",
        R"({"type":"tool/result","seq":3,"data":{"message":{"content":"no id"}}})",
        R"({"type":"tool/result","seq":4,"data":{}})",
    });
    // Seq 3 has no call id in either place and seq 4 has no message, so both are dropped. As with
    // assistant messages, dropped results leave lastSeq where it was, at 2.
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(result.lastSeq, 2);
    const Json first = agentData(result.items[0]);
    EXPECT_EQ(first.at("type"), "user");
    // String content is passed on as it is. The error flag appears here because isError was true;
    // the second result shows that the key is otherwise absent, not false.
    EXPECT_EQ(
        first.at("message").at("content"),
        Json::parse(R"([{"type":"tool_result","tool_use_id":"c1","content":"plain","is_error":true}])"));
    // Without a toolCallId the id comes from source.callId. The text inside the nested tool-result
    // is lifted out and joined with a newline, giving "a\nb", and the image adds nothing.
    EXPECT_EQ(agentData(result.items[1]).at("message").at("content"),
              Json::parse(R"([{"type":"tool_result","tool_use_id":"c2","content":"a\nb"}])"));
    // One signal comes from each of the four events, so even a result that is dropped counts as
    // activity.
    EXPECT_EQ(result.replySignals.size(), 4u);
}

TEST(DshSessionConverterTest, TurnsAndApprovals) {
    // Approval A is both asked and decided within this chunk, B and C are only asked, and Z is
    // only decided. The turn ends cover completed, failed, cancelled and no reason given.
    const auto result = convert({
        R"({"type":"turn/start","seq":1})",
        R"({"type":"turn/end","seq":2,"time":1000,"data":{"turn":3,"reason":{"kind":"completed"}}})",
        R"({"type":"turn/end","seq":3,"data":{"reason":{"kind":"error","error":{"message":"boom"}}}})",
        R"({"type":"turn/end","seq":4,"data":{"reason":{"kind":"cancelled"}}})",
        R"({"type":"turn/end","seq":5,"data":{}})",
        R"({"type":"approval/asked","seq":6,"data":{"id":"A","toolName":"bash","reason":"rm -rf build"}})",
        R"({"type":"approval/asked","seq":7,"data":{"id":"B","reason":"why"}})",
        R"({"type":"approval/asked","seq":8,"data":{"id":"C"}})",
        R"({"type":"approval/decided","seq":9,"data":{"id":"A"}})",
        R"({"type":"approval/decided","seq":10,"data":{"id":"Z"}})",
    });
    using Kind = MirrorTransitionKind;
    // Event times are in milliseconds, so 1000 is one second after the epoch.
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1));
    // Turn ids combine the turn number and the seq, with 0 for a missing turn: turn 3 at seq 2
    // gives "turn-3-2". Cancelled turns and those without a reason give no completion. Approval A
    // is absent because its decision in the same chunk removes it.
    EXPECT_EQ(result.completions, (std::vector<MirrorTurnCompletion>{
                                      {"turn-3-2", at, std::nullopt, Kind::done},
                                      {"turn-0-3", std::nullopt, "boom", Kind::error},
                                      {"approval-B", std::nullopt, "why", Kind::permission},
                                      {"approval-C", std::nullopt, std::nullopt, Kind::permission},
                                  }));
    // Z is reported although no line here asked for it, so a caller can settle an approval it took
    // from an earlier chunk.
    EXPECT_EQ(result.decidedApprovals, (std::set<std::string>{"approval-A", "approval-Z"}));
    using S = MirrorReplySignal;
    // Ten events give eight signals, as the two decisions give none. Only the completed turn
    // yields finished; the failed, cancelled and reasonless ends clear like everything else. The
    // decisions still move lastSeq to 10.
    EXPECT_EQ(result.replySignals, (std::vector<S>{S::clear(), S::finished(), S::clear(), S::clear(),
                                                   S::clear(), S::clear(), S::clear(), S::clear()}));
    EXPECT_EQ(result.lastSeq, 10);
}

TEST(DshSessionConverterTest, TitlesAndModels) {
    const auto result = convert({
        R"({"type":"session/title","seq":1,"data":{"title":" First ","source":{"kind":"provider"}}})",
        R"({"type":"session/title","seq":2,"data":{"title":"Mine"}})",
        R"({"type":"session/title","seq":3,"data":{"title":"   "}})",
        R"({"type":"request/context","seq":4,"data":{"model":"m-4"}})",
        R"({"type":"request/context","seq":5,"data":{"model":""}})",
    });
    // The last title that is not blank wins, so the spaces at seq 3 change nothing. The generated
    // flag follows the title that is kept: "First" came from a provider, but "Mine" replaced it
    // without such a source.
    EXPECT_EQ(result.title, "Mine");
    EXPECT_FALSE(result.titleIsGenerated);
    // An empty model name is ignored and does not erase the one already known.
    EXPECT_EQ(result.model, "m-4");
}

TEST(DshSessionConverterTest, RendersTools) {
    const struct {
        std::string name;
        // JSON text for the arguments. Where it is itself a quoted string, the converter receives
        // a JSON string and must parse it again or, as for "free text", wrap it under the key
        // input.
        std::string arguments;
        std::string shown;
        std::string input;
    } cases[] = {
        {"bash", R"({"command":"ls","description":"list","timeout":5})", "Bash",
         R"({"command":"ls","description":"list"})"},
        {"bash", R"({"timeout":5})", "Bash", R"({"timeout":5})"},
        {"read", R"({"path":"a"})", "Read", R"({"path":"a"})"},
        {"edit", R"("{\"path\":\"a\"}")", "Edit", R"({"path":"a"})"},
        {"grep", R"({"pattern":"x","include":"*.cpp"})", "Grep", R"({"pattern":"x","glob":"*.cpp"})"},
        {"grep", R"({"pattern":"x"})", "Grep", R"({"pattern":"x"})"},
        {"todo_write", R"({"todos":[{"content":"a"},{"content":"b","status":"done","activeForm":"B"},{}]})",
         "TodoWrite",
         R"({"todos":[{"content":"a","activeForm":"a","status":"pending"},)"
         R"({"content":"b","status":"done","activeForm":"B"},{"activeForm":"","status":"pending"}]})"},
        {"todo_write", R"({})", "TodoWrite", R"({"todos":[]})"},
        {"web_search", R"({"queries":["a","b"]})", "WebSearch", R"({"query":"a | b"})"},
        {"web_fetch", R"({"url":"u"})", "WebFetch", R"({"url":"u"})"},
        {"custom", R"("")", "custom", R"({})"},
        {"custom", R"("free text")", "custom", R"({"input":"free text"})"},
        {"custom", R"(null)", "custom", R"({})"},
    };
    for (const auto& c : cases) {
        const Json arguments = Json::parse(c.arguments);
        // The arguments go in by pointer, so the parsed value has to outlive the call. A JSON null
        // is a real value here, distinct from a null pointer.
        const auto [shown, input] = DshConverter::toolInput(c.name, &arguments);
        EXPECT_EQ(shown, c.shown) << c.name << " " << c.arguments;
        EXPECT_EQ(input, Json::parse(c.input)) << c.name << " " << c.arguments;
    }
}

TEST(DshSessionConverterTest, IsoTimestamps) {
    // Values are milliseconds and fractions are cut off, so .9 does not round up to 124. For -1
    // the split must round down to the previous second plus 999 ms. A string of digits is not
    // accepted as a number.
    const struct {
        Json value;
        std::optional<std::string> text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1700000000123, "2023-11-14T22:13:20.123Z"},
        {1700000000123.9, "2023-11-14T22:13:20.123Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {"1700000000123", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DshConverter::isoTimestamp(c.value), c.text) << c.value.dump();
}

} // namespace
} // namespace zentrova::app
