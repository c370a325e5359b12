/*
 * Feeds raw chat messages in their several wire formats (ACP, Claude lines, Codex events and
 * session envelopes) through the normalizer and compares the resulting timeline. Messages are
 * handled in order and act on each other: text joins the text before it, a result completes an
 * earlier call with the same id, and a turn's end settles what is still open. Most cases therefore
 * give a short sequence, where the order and the ids matter as much as the content. Tests that
 * look at subagents or usage call the normalizer's wider entry point instead of the local helper.
 */
#include "MessageTestSupport.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Messages/MessageNormalizer.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;

namespace {

// Returns the timeline alone. Usage, the subagent tree and the count of settled tools come only
// from normalizeWithSubagents.
std::vector<ChatItem> items(const std::vector<RawChatMessage>& messages,
                            const MessageNormalizationOptions& options = {}) {
    return MessageNormalizer::normalize(messages, options);
}

RawChatMessage acp(std::string id, std::int64_t seq, std::string_view data) {
    return agent(std::move(id), seq, "acp", data);
}
// Claude's lines travel under the tag "output", unlike the other two wrappers, whose tag matches
// their name.
RawChatMessage claude(std::string id, std::int64_t seq, std::string_view line) {
    return agent(std::move(id), seq, "output", line);
}
RawChatMessage codex(std::string id, std::int64_t seq, std::string_view data) {
    return agent(std::move(id), seq, "codex", data);
}

} // namespace

// ---- ACP -------------------------------------------------------------------------------------------------

TEST(MessageDecodersTest, AcpTextJoinsAndThinkingSplitsIt) {
    // The pieces "Hel" and "lo" become one item that keeps the id of the first. The third message
    // has no text and adds nothing, but causes no unknown item either.
    const auto joined =
        items({acp("1", 1, R"({"type":"message","message":"Hel"})"),
               acp("2", 2, R"({"type":"message","message":"lo"})"), acp("3", 3, R"({"type":"message"})")});
    EXPECT_EQ(joined, (std::vector<ChatItem>{ChatItem::AgentText{"1", "Hello", false}}));
    // Thinking and reasoning count as the same kind and join: "hm" plus "m" gives "hmm", with
    // message preferred over text when both are present. The later "lo" starts a new item because
    // the thinking stands between it and "Hel".
    const auto split = items({acp("1", 1, R"({"type":"message","message":"Hel"})"),
                              acp("2", 2, R"({"type":"thinking","text":"hm"})"),
                              acp("3", 3, R"({"type":"reasoning","message":"m","text":"t"})"),
                              acp("4", 4, R"({"type":"message","message":"lo"})")});
    EXPECT_EQ(split, (std::vector<ChatItem>{ChatItem::AgentText{"1", "Hel", false},
                                            ChatItem::AgentText{"2", "hmm", true},
                                            ChatItem::AgentText{"4", "lo", false}}));
}

TEST(MessageDecodersTest, AcpKindsThatMakeNoItemAndUnknownKinds) {
    // The first four kinds are known and silent, and terminal output without a call id has nothing
    // to attach to. Only the bare string and the plan remain, since a plan in this format is not
    // decoded and shows up as unknown.
    const auto result =
        items({acp("1", 1, R"({"type":"task_started"})"), acp("2", 2, R"({"type":"task_complete"})"),
               acp("3", 3, R"({"type":"turn_aborted"})"), acp("4", 4, R"({"type":"token_count"})"),
               acp("5", 5, R"("a string")"), acp("6", 6, R"({"type":"plan"})"),
               acp("7", 7, R"({"type":"terminal-output","data":"no call id"})")});
    EXPECT_EQ(rawTypes(result), (std::vector<std::string>{"acp.unknown", "acp.plan"}));
    // rawTypes reports only the unknown items, so the size is checked as well to show that nothing
    // else was produced.
    EXPECT_EQ(result.size(), 2u);
}

TEST(MessageDecodersTest, AcpToolCallsAreRefinedAndCompleted) {
    // All four messages share the call id c and fold into one item, whether the kind is written
    // with underscores or hyphens. The second call arrives after the result: it supplies a better
    // title but does not reopen the finished tool. The terminal output does not replace the
    // preview already taken from the result.
    const auto result = items({
        acp("1", 1, R"({"type":"tool_call","callId":"c","name":"Bash","args":{"command":"ls"}})"),
        acp("2", 2, R"({"type":"tool-call-result","callId":"c","content":"a\nb","is_error":false})"),
        acp("3", 3,
            R"({"type":"tool-call","callId":"c","name":"Bash","title":"List files","input":{"command":"ls"}})"),
        acp("4", 4, R"({"type":"terminal-output","callId":"c","data":"ignored"})"),
    });
    ASSERT_EQ(result.size(), 1u);
    const auto& tool = as<ChatItem::ToolCall>(result[0]);
    EXPECT_EQ(tool.title, "List files");
    EXPECT_EQ(tool.status, ToolCallStatus::completed);
    EXPECT_EQ(tool.resultPreview, "a\nb");
}

TEST(MessageDecodersTest, AcpFileEditsAndPermissionRequests) {
    const auto result = items(
        {
            acp("f", 1, R"({"type":"file-edit","path":"dir/a.txt"})"),
            acp("p", 2, R"({"type":"permission-request","toolName":"Write"})"),
            acp("q", 3,
                R"({"type":"permission-request","permissionId":"perm","toolUseId":"tu","description":"Write a.txt"})"),
        },
        [] {
            MessageNormalizationOptions options;
            // The outcome is filed under the tool use id, while the third request is shown under
            // its permission id, so the lookup has to try the tool use id too.
            options.approvalOutcomes = {{"tu", {ApprovalState::approved, std::nullopt}}};
            return options;
        }());
    ASSERT_EQ(result.size(), 3u);
    // An edit arrives as a finished fact, so its item starts out completed. The title uses only
    // the last part of the path, a.txt, and the full path is kept beside it.
    EXPECT_EQ(as<ChatItem::ToolCall>(result[0]),
              (ChatItem::ToolCall{"f",
                                  std::nullopt,
                                  "file-edit",
                                  KitResources::trv({"修改 %@", {std::string("a.txt")}}),
                                  "dir/a.txt",
                                  ToolCallStatus::completed,
                                  std::nullopt,
                                  {FileEdit{"dir/a.txt", 0, 0, std::nullopt}},
                                  std::nullopt}));
    // Without a permissionId the message's own id is used, and a missing description is replaced
    // by the general text.
    EXPECT_EQ(
        as<ChatItem::ApprovalRequest>(result[1]),
        (ChatItem::ApprovalRequest{"p", "Write", KitResources::tr("需要批准"), ApprovalState::pending}));
    // A missing tool name becomes "unknown", and the state comes from the outcome passed in the
    // options, not from the message.
    EXPECT_EQ(as<ChatItem::ApprovalRequest>(result[2]),
              (ChatItem::ApprovalRequest{"perm", "unknown", "Write a.txt", ApprovalState::approved}));
}

// ---- Claude ----------------------------------------------------------------------------------------------

TEST(MessageDecodersTest, ClaudeLinesThatProduceNothing) {
    // The flags drop a line whoever wrote it. A plain string is valid content for a user line but
    // not for an assistant line. The last line is empty once the system reminder is removed, and
    // an empty text makes no item.
    const std::vector<std::string> lines = {
        R"({"type":"assistant","isSidechain":true,"message":{"content":[{"type":"text","text":"x"}]}})",
        R"({"type":"user","isCompactSummary":true,"message":{"content":"summary"}})",
        R"({"type":"assistant","isMeta":true,"message":{"content":[{"type":"text","text":"x"}]}})",
        R"({"type":"user","isMeta":true,"message":{"content":[{"type":"text","text":"x"}]}})",
        R"({"type":"assistant","message":{"content":"a string"}})",
        R"({"type":"system","message":{"content":"x"}})",
        R"({"type":"result","result":5})",
        R"({"type":"user","message":{"content":"<system-reminder>noise</system-reminder>"}})",
    };
    for (const auto& line : lines)
        EXPECT_TRUE(items({claude("m", 1, line)}).empty()) << line;
    // Only the boolean skips a side chain.
    EXPECT_EQ(
        items({claude("m", 1, R"({"type":"user","isSidechain":"true","message":{"content":"hi"}})")}).size(),
        1u);
}

TEST(MessageDecodersTest, ClaudeToolResultsTakeTheLinesStructuredResult) {
    // Two calls in one assistant line, so that a single user line can answer both.
    const std::string calls =
        R"({"type":"assistant","message":{"id":"a","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}},{"type":"tool_use","id":"t2","name":"Bash","input":{"command":"pwd"}}]}})";
    // toolUseResult belongs to the whole line and takes precedence over the content of each block,
    // so both calls show "shared" and neither "own 1" nor "own 2".
    const auto shared = items(
        {claude("c", 1, calls), claude("r", 2,
                                       R"({"type":"user","toolUseResult":"shared","message":{"content":[)"
                                       R"({"type":"tool_result","tool_use_id":"t1","content":"own 1"},)"
                                       R"({"type":"tool_result","tool_use_id":"t2","content":"own 2"}]}})")});
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(as<ChatItem::ToolCall>(shared[0]).resultPreview, "shared");
    EXPECT_EQ(as<ChatItem::ToolCall>(shared[1]).resultPreview, "shared");

    // A toolUseResult that is present but null still takes precedence, so the preview is not
    // "own". The expected text is built from a null value by the normalizer itself, which keeps
    // the test independent of its wording.
    const auto null = items(
        {claude("c", 1, calls), claude("r", 2,
                                       R"({"type":"user","toolUseResult":null,"message":{"content":[)"
                                       R"({"type":"tool_result","tool_use_id":"t1","content":"own"}]}})")});
    const auto nullValue = jsonValue("null");
    EXPECT_EQ(as<ChatItem::ToolCall>(null[0]).resultPreview,
              MessageNormalizer::resultPreviewText(MessageNormalizer::decodeToolResult(&nullValue, false)));
}

TEST(MessageDecodersTest, ClaudeBlocksOfAUserLine) {
    // The number in an item's id is the block's position among all blocks, which is why the second
    // text gets 4 and not 1. Blocks of an unknown type, and the bare 7, become unknown items
    // instead of being lost, and a text block without text still gives an empty item. Text in such
    // a list is shown as agent text although the line is a user line.
    const auto result = items({claude(
        "m", 1,
        R"({"type":"user","message":{"content":[{"type":"text","text":"pasted"},{"type":"image"},7,{"type":"mystery"},{"type":"text"}]}})")});
    EXPECT_EQ(result, (std::vector<ChatItem>{ChatItem::AgentText{"m#text-0", "pasted", false},
                                             ChatItem::Unknown{"m", "claude.content.image"},
                                             ChatItem::Unknown{"m", "claude.content.unknown"},
                                             ChatItem::Unknown{"m", "claude.content.mystery"},
                                             ChatItem::AgentText{"m#text-4", "", false}}));
}

TEST(MessageDecodersTest, ClaudeNeutralBlocksAndPermissions) {
    // The neutral block names work like Claude's own. Here content is preferred over output when a
    // result has both. The last line's tool_use_id is an object, so it does not count as an id.
    const auto result = items(
        {claude(
             "c", 1,
             R"({"type":"assistant","message":{"content":[{"type":"tool-call","callId":"n1","name":"Bash","input":{"command":"ls"}}]}})"),
         claude(
             "r", 2,
             R"({"type":"user","message":{"content":[{"type":"tool-call-result","callId":"n1","content":"from content","output":"from output"}]}})"),
         acp("p", 3, R"({"type":"permission-request","permissionId":"n2","toolName":"Bash"})"),
         claude(
             "q", 4,
             R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":{"id":"n2"},"content":"x","permissions":{"result":"abort"}}]}})")});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(as<ChatItem::ToolCall>(result[0]).id, "c#tool-0");
    EXPECT_EQ(as<ChatItem::ToolCall>(result[0]).resultPreview, "from content");
    // Without a call id the result completes nothing, and its permissions answer nothing either.
    EXPECT_EQ(as<ChatItem::ApprovalRequest>(result[1]).state, ApprovalState::pending);

    // The same exchange with a proper string id: now the permissions reach the request, and
    // "abort" turns it into canceled.
    const auto answered = items(
        {acp("p", 1, R"({"type":"permission-request","permissionId":"n3","toolName":"Bash"})"),
         claude(
             "q", 2,
             R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"n3","content":"x","permissions":{"result":"abort"}}]}})")});
    EXPECT_EQ(as<ChatItem::ApprovalRequest>(answered[0]).state, ApprovalState::canceled);
}

// ---- Codex -----------------------------------------------------------------------------------------------

TEST(MessageDecodersTest, CodexEvents) {
    // A callId that is not a string is passed over in favour of id, giving "c". A Codex result
    // prefers output over content, the reverse of Claude's neutral blocks. The string "true" is
    // not a boolean, so the tool is completed and not failed. Reasoning reads message and not
    // text.
    const auto result = items({
        codex("1", 1,
              R"({"type":"tool-call","callId":5,"id":"c","name":"shell","input":{"command":["ls"]}})"),
        codex(
            "2", 2,
            R"({"type":"tool_call_result","callId":"c","output":"from output","content":"from content","is_error":"true"})"),
        codex("3", 3, R"({"type":"reasoning","text":"not read","message":"read"})"),
        codex("4", 4, R"({"type":"tool-call-start"})"),
        codex("5", 5, "null"),
    });
    ASSERT_EQ(result.size(), 4u);
    const auto& tool = as<ChatItem::ToolCall>(result[0]);
    EXPECT_EQ(tool.callId, "c");
    EXPECT_EQ(tool.status, ToolCallStatus::completed);
    EXPECT_EQ(tool.resultPreview, "from output");
    EXPECT_EQ(as<ChatItem::AgentText>(result[1]), (ChatItem::AgentText{"3", "read", true}));
    // A start event belongs to session envelopes and is unknown here, and null data is reported
    // under the general name instead of being dropped.
    EXPECT_EQ(rawTypes(result), (std::vector<std::string>{"codex.tool-call-start", "codex.unknown"}));
}

// ---- Session envelopes -----------------------------------------------------------------------------------

TEST(MessageDecodersTest, TheBlankServiceRule) {
    struct Case {
        std::string envelope;
        bool shown;
    };
    // A blank or missing text hides the service event only when no turn is named and the role is
    // not user. An empty turn, or one that is a number such as 7, counts as none. The subagent's
    // envelope stays hidden although it carries usage.
    const std::vector<Case> cases = {
        {R"({"ev":{"t":"service","text":"  "}})", false},
        {R"({"turn":"","ev":{"t":"service","text":"\n"}})", false},
        {R"({"turn":7,"ev":{"t":"service"}})", false},
        {R"({"turn":"t1","ev":{"t":"service","text":"  "}})", true},
        {R"({"role":"user","ev":{"t":"service","text":"  "}})", true},
        {R"({"ev":{"t":"service","text":"note"}})", true},
        {R"({"subagent":"s","ev":{"t":"service","text":" "},"usage":{"input_tokens":3}})", false},
    };
    for (const auto& c : cases) {
        const auto result = MessageNormalizer::normalizeWithSubagents({session("m", 1, c.envelope)});
        EXPECT_EQ(result.items.size(), c.shown ? 1u : 0u) << c.envelope;
        if (c.shown) {
            EXPECT_EQ(as<ChatItem::Event>(result.items[0]).kind, ChatEventKind::service);
        }
    }
    // A user-side service is never read as a preview.
    const auto user = items({session(
        "m", 1, R"({"role":"user","ev":{"t":"service","preview":{"v":1,"kind":"port","port":80}}})")});
    // The item must still be an event, so the test checks its kind and not just that something was
    // produced.
    EXPECT_NE(user.at(0).as<ChatItem::Event>(), nullptr);
}

TEST(MessageDecodersTest, SubagentEnvelopesStayOutOfTheTimelineButCountTheirUsage) {
    // The three envelopes of subagent k produce no timeline item, not even the rejection, yet the
    // usage sent with its start is added to the total. An empty subagent name means the main
    // conversation, so the fourth text is shown and adds no node to the tree.
    const auto result = MessageNormalizer::normalizeWithSubagents({
        session("1", 1, R"({"subagent":"k","usage":{"input_tokens":4},"ev":{"t":"start"}})"),
        session("2", 2, R"({"subagent":"k","ev":{"t":"text","text":"hi"}})"),
        session("3", 3, R"({"subagent":"k","ev":{"t":"user-message-rejected","ref":"x"}})"),
        session("4", 4, R"({"subagent":"","ev":{"t":"text","text":"main"}})"),
    });
    EXPECT_EQ(result.items, (std::vector<ChatItem>{ChatItem::AgentText{"4", "main", false}}));
    EXPECT_EQ(result.usage.inputTokens, 4);
    ASSERT_EQ(result.subagentTree.nodes.size(), 1u);
    EXPECT_EQ(result.subagentTree.nodes[0].outputText, "hi");
}

TEST(MessageDecodersTest, UserSideTextsBecomeUserMessages) {
    MessageNormalizationOptions options;
    // This matches the local id given to the first message below, which is what marks that message
    // as still being sent.
    options.sendingLocalIds = {"l"};
    const auto result =
        items({session("m", 1, R"({"id":"e","role":"user","ev":{"t":"text","text":7,"thinking":true}})", "l"),
               session("n", 2, R"({"role":"user","ev":{"t":"text"}})")},
              options);
    ASSERT_EQ(result.size(), 2u);
    // The envelope's id "e" wins over the message id "m". A text that is not a string becomes
    // empty, but the message is kept, and thinking has no effect on the user's side.
    EXPECT_EQ(as<ChatItem::UserText>(result[0]),
              (ChatItem::UserText{"e", "", "l", MessageSendState::sending, std::nullopt}));
    // Without an id in the envelope, the message's own id is used.
    EXPECT_EQ(as<ChatItem::UserText>(result[1]).id, "n");
}

TEST(MessageDecodersTest, SlashCommandRecords) {
    // A blank command makes no item. Arguments are kept only if they are text that is not blank,
    // so both the object and the spaces are dropped. Output is trimmed, "  $1  " becoming "$1",
    // and the stderr stream and the truncation each set their own flag.
    const auto result = items({
        session("1", 1, R"({"ev":{"t":"slash-command","command":"  "}})"),
        session(
            "2", 2,
            R"({"ev":{"t":"slash_command","command":"/cost","args":{"a":1},"output":"  $1  ","stream":"stderr"}})"),
        session("3", 3, R"({"ev":{"t":"slash-command","command":"/x","args":"  ","truncated":true}})"),
    });
    EXPECT_EQ(result, (std::vector<ChatItem>{
                          ChatItem::SlashCommand{"2", "/cost", std::nullopt, "$1", true, false},
                          ChatItem::SlashCommand{"3", "/x", std::nullopt, std::nullopt, false, true}}));
}

TEST(MessageDecodersTest, FilesInBothDirections) {
    // An empty refs list falls back to the single ref, and an entry that is not a string, here 1,
    // is left out. A size of 1e300 does not fit and becomes 0, while 10.9 is cut to 10. The second
    // file counts as coming from the agent despite its user role, because from says so; the third
    // has only the role and becomes an attachment.
    const auto result = items({
        session("1", 1, R"({"ev":{"t":"file","refs":[],"ref":"only","size":1e300}})"),
        session("2", 2,
                R"({"role":"user","ev":{"t":"file","from":"agent","refs":["a",1,"b"],"note":"   "}})"),
        session(
            "3", 3,
            R"({"role":"user","ev":{"t":"file","name":"p.png","size":10.9,"image":{"width":2,"height":"3"}}})"),
    });
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(as<ChatItem::IncomingFileItem>(result[0]).file,
              (IncomingFile{"1", "file", 0, std::nullopt, {"only"}, std::nullopt}));
    EXPECT_EQ(as<ChatItem::IncomingFileItem>(result[1]).file,
              (IncomingFile{"2", "file", 0, std::nullopt, {"a", "b"}, std::nullopt}));
    // The unusable height is dropped by itself, and the width of 2 is kept.
    EXPECT_EQ(as<ChatItem::Attachment>(result[2]),
              (ChatItem::Attachment{"3", "p.png", 10, 2, std::nullopt, ""}));
}

TEST(MessageDecodersTest, TurnBoundariesSettleToolsAndFailRunningSubagents) {
    struct Case {
        std::string end;
        std::string text;
        std::optional<std::string> failure;
    };
    // Only the spelling "cancelled" is recognised as a status. "canceled" is handled like a normal
    // end, which also leaves the running subagent alone.
    const std::vector<Case> cases = {
        {R"({"t":"turn-end"})", "处理完成", std::nullopt},
        {R"({"t":"turn_end","status":"failed"})", "处理失败", KitResources::tr("本轮处理失败")},
        {R"({"t":"turn-end","status":"cancelled"})", "已取消", KitResources::tr("本轮已取消")},
        {R"({"t":"turn-end","status":"canceled"})", "处理完成", std::nullopt},
    };
    for (const auto& c : cases) {
        // One open tool call, one subagent still running and one already stopped, followed by the
        // turn's end. The ending must come last, since it acts on whatever is open at that point.
        const auto result = MessageNormalizer::normalizeWithSubagents({
            session("1", 1, R"({"ev":{"t":"tool-call-start","call":"c","name":"Bash","args":{}}})"),
            session("2", 2, R"({"subagent":"k","ev":{"t":"start"}})"),
            session("3", 3, R"({"subagent":"done","ev":{"t":"start"}})"),
            session("4", 4, R"({"subagent":"done","ev":{"t":"stop"}})"),
            session("5", 5, R"({"ev":)" + c.end + "}"),
        });
        SCOPED_TRACE(c.end);
        ASSERT_EQ(result.items.size(), 2u);
        EXPECT_EQ(as<ChatItem::ToolCall>(result.items[0]).status, ToolCallStatus::unfinished);
        EXPECT_EQ(as<ChatItem::Event>(result.items[1]),
                  (ChatItem::Event{"5", ChatEventKind::turnEnd, c.text}));
        // The open call is settled as unfinished however the turn ended, and it is counted once.
        EXPECT_EQ(result.unfinishedSettledCount, 1);
        const auto& running = result.subagentTree.nodes.at(0);
        // Only a failed or cancelled turn fails a running subagent, with the reason attached. A
        // normal end leaves it running, because its work may go on past the turn. The stopped one
        // keeps its completed status in every case.
        EXPECT_EQ(running.status, c.failure ? SubagentStatus::failed : SubagentStatus::running);
        EXPECT_EQ(running.failure, c.failure);
        EXPECT_EQ(result.subagentTree.nodes.at(1).status, SubagentStatus::completed);
    }
    // Kinds may use underscores or hyphens but not camel case, so turnStart is unknown. A start
    // outside a subagent and an accepted message are known but make no item.
    const auto stops =
        items({session("1", 1, R"({"ev":{"t":"turn_start"}})"), session("2", 2, R"({"ev":{"t":"stop"}})"),
               session("3", 3, R"({"ev":{"t":"start"}})"), session("4", 4, R"({"ev":{"t":"turnStart"}})"),
               session("5", 5, R"({"ev":{"t":"user-message-accepted"}})")});
    EXPECT_EQ(stops, (std::vector<ChatItem>{ChatItem::Event{"1", ChatEventKind::turnStart, "开始处理"},
                                            ChatItem::Event{"2", ChatEventKind::stopped, "已停止"},
                                            ChatItem::Unknown{"4", "session.turnStart"}}));
}

TEST(MessageDecodersTest, PlanEventsTakeTheFirstList) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"t":"plan","entries":"x","todos":[{"content":"from todos"}]})", "from todos"},
        {R"({"t":"todo","entries":5,"plan":["from plan"]})", "from plan"},
        {R"({"t":"todo-update","plan":{"todos":[{"content":"from the plan's todos"}]}})",
         "from the plan's todos"},
    };
    for (const auto& [event, content] : cases) {
        const auto result = items({session("m", 1, R"({"ev":)" + event + "}")});
        ASSERT_EQ(result.size(), 1u) << event;
        EXPECT_EQ(as<ChatItem::Plan>(result[0]).entries.at(0).content, content);
    }
    // Entries with blank content are dropped, and a plan left without entries makes no item at
    // all.
    EXPECT_TRUE(items({session("m", 1, R"({"ev":{"t":"plan","entries":[{"content":"  "}]}})")}).empty());
}
