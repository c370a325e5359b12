/*
 * Checks how MessageNormalizer turns raw chat messages into chat items: the order of the output,
 * the item that a role or content type yields, receipts, harness texts, the source map and the
 * decoding of whole JSON bodies. Messages come from the builders in the support header, and most
 * tests run them through one of two thin wrappers and compare the items by value. The list wrapper
 * serves tests that look at items alone; the result wrapper also gives the source map, the
 * subagent tree and the usage. The last test bypasses the builders and passes body text directly.
 * The tests share no state.
 */
#include "MessageTestSupport.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using zentrova::platform::JsonError;

namespace {

MessageNormalizationResult messageRun(const std::vector<RawChatMessage>& messages,
                                      const MessageNormalizationOptions& options = {}) {
    return MessageNormalizer::normalizeWithSubagents(messages, options);
}

std::vector<ChatItem> normalizerItems(const std::vector<RawChatMessage>& messages,
                                      const MessageNormalizationOptions& options = {}) {
    return MessageNormalizer::normalize(messages, options);
}

// The id doubles as the event text and is spliced in unescaped, so it must not hold quotes or
// backslashes. The envelope carries no id of its own, which leaves the message id as the item's
// id. createdAt is set after the builder has run, so even a 0 would be stored as it is instead of
// being replaced by the builder's default.
RawChatMessage service(std::string id, std::int64_t seq, std::int64_t createdAt) {
    auto m = message(id, seq, "session", R"({"ev":{"t":"service","text":")" + id + R"("},"turn":"t"})");
    m.createdAt = createdAt;
    return m;
}

} // namespace

TEST(MessageNormalizerDispatchTest, AnEmptyListGivesAnEmptyResult) {
    const auto result = messageRun({});
    // Comparing with a default-constructed result covers the members that have no line of their
    // own here. The diagnostic key is compared with its literal text, so renaming it fails this
    // test.
    EXPECT_EQ(result, MessageNormalizationResult{});
    EXPECT_TRUE(result.subagentTree.isEmpty());
    EXPECT_TRUE(result.usage.isEmpty());
    EXPECT_EQ(MessageNormalizer::diagStatKeyToolUnfinishedSettled, "timeline.tool_unfinished_settled");
}

TEST(MessageNormalizerDispatchTest, MessagesAreOrderedBySeqThenCreatedAtThenInputOrder) {
    // Ids name the expected position; the envelope ids are the message ids.
    const std::vector<RawChatMessage> messages = {service("p4", 3, 10), service("p2", 2, 50),
                                                  service("p5", 3, 10), service("p1", 1, 99),
                                                  service("p3", 2, 60), service("p6", 3, 11)};
    // p1 has the latest createdAt (99) but the lowest seq, so seq decides first. p2 and p3 share
    // seq 2 and are split by 50 before 60. p4 and p5 tie on both values (3 and 10) and keep their
    // input order, which only a stable ordering gives; p6 follows them with 11.
    EXPECT_EQ(ids(normalizerItems(messages)), (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5", "p6"}));
}

TEST(MessageNormalizerDispatchTest, EachRoleHasItsItem) {
    const auto result = normalizerItems({
        message("u", 1, "undecryptable", ""),
        message("g1", 2, "kx-history-gap", ""),
        message("g2", 3, "kx-history-gap", R"({"text":"On the laptop"})"),
        message("g3", 4, "kx-history-gap", R"({"text":5})"),
        message("z", 5, "zentrova.unsupported-format", R"({"text":"x"})"),
        message("r", 6, "robot", ""),
        message("s", 7, "session", R"("text")"),
        message("a", 8, "agent", R"([1])"),
    });
    // Eight messages must give eight items: content that can't be used still leaves something in
    // the list instead of vanishing.
    ASSERT_EQ(result.size(), 8u);
    EXPECT_NE(result[0].as<ChatItem::Undecryptable>(), nullptr);
    // Used when a gap message has no usable text: g1 has no content at all, and g3 has a number
    // where a string belongs.
    const std::string fallback = "更早的记录在电脑上，电脑上线后自动加载";
    EXPECT_EQ(as<ChatItem::Harness>(result[1]).row,
              (HarnessRow{HarnessMessageKind::historyGap, fallback, ""}));
    EXPECT_EQ(as<ChatItem::Harness>(result[2]).row.title, "On the laptop");
    EXPECT_EQ(as<ChatItem::Harness>(result[3]).row.title, fallback);
    // rawTypes collects Unknown items alone, so four names also prove that the first four items
    // are of other kinds. An unfamiliar role is reported by its own name, while "session" and
    // "agent" with content that isn't an object get the suffix ".invalid".
    EXPECT_EQ(rawTypes(result), (std::vector<std::string>{"zentrova.unsupported-format", "robot",
                                                          "session.invalid", "agent.invalid"}));
}

TEST(MessageNormalizerDispatchTest, AgentContentTypes) {
    // Two optionals encode three outcomes: rawType set expects one Unknown item, agentText set
    // expects one AgentText item, and neither set expects an empty list.
    struct Case {
        std::string content;
        std::optional<std::string> rawType; // nothing: no item at all
        std::optional<std::string> agentText;
    };
    // Text without a type counts as agent text, but whitespace alone does not, and then the
    // Unknown item is named after the type, or "unknown" where the type is missing or not a
    // string. Flags count by JSON kind: thinking hides the text when it is true, not when it is
    // the string "true". An empty subagent is treated as none. Payloads whose data is missing or
    // no object fall back to the "unknown" name of their family.
    const std::vector<Case> cases = {
        {R"({"text":"hi"})", std::nullopt, "hi"},
        {R"({"type":"text","text":" hi "})", std::nullopt, " hi "},
        {R"({"text":"  \n"})", "agent.unknown", std::nullopt},
        {R"({"type":"text","text":" "})", "agent.text", std::nullopt},
        {R"({"type":"text"})", "agent.text", std::nullopt},
        {R"({"text":"x","thinking":true})", std::nullopt, std::nullopt},
        {R"({"text":"x","thinking":"true"})", std::nullopt, "x"},
        {R"({"text":"x","isSidechain":true})", std::nullopt, std::nullopt},
        {R"({"text":"x","subagent":"t1"})", std::nullopt, std::nullopt},
        {R"({"text":"x","subagent":""})", std::nullopt, "x"},
        {R"({"type":5,"text":"x"})", "agent.unknown", std::nullopt},
        {R"({"type":"mystery","text":"x"})", "agent.mystery", std::nullopt},
        {R"({"type":"codex"})", "codex.unknown", std::nullopt},
        {R"({"type":"acp","data":3})", "acp.unknown", std::nullopt},
        {R"({"type":"session","data":3})", "session.unknown", std::nullopt},
        {R"({"type":"event"})", "legacy.unknown", std::nullopt},
        {R"({"type":"output","data":{"type":"weird"}})", "claude.weird", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = normalizerItems({message("m", 1, "agent", c.content)});
        SCOPED_TRACE(c.content);
        if (!c.rawType && !c.agentText) {
            EXPECT_TRUE(result.empty());
            continue;
        }
        ASSERT_EQ(result.size(), 1u);
        if (c.rawType) {
            EXPECT_EQ(as<ChatItem::Unknown>(result[0]).rawType, *c.rawType);
        }
        if (c.agentText) {
            // The text is expected exactly as sent: " hi " keeps its spaces, so the blank check
            // must not trim what it lets through.
            EXPECT_EQ(as<ChatItem::AgentText>(result[0]), (ChatItem::AgentText{"m", *c.agentText, false}));
        }
    }
}

TEST(MessageNormalizerDispatchTest, LegacyEvents) {
    const auto result = normalizerItems({
        message("e1", 1, "agent", R"({"type":"event","data":{"type":"message","message":"Compacted"}})"),
        message("e2", 2, "agent", R"({"type":"event","data":{"type":"message","message":" \t\n"}})"),
        message("e3", 3, "agent", R"({"type":"event","data":{"type":"message"}})"),
        message("e4", 4, "agent", R"({"type":"event","data":{"type":"ready"}})"),
        message("e5", 5, "agent", R"({"type":"event","data":"text"})"),
    });
    // No event is dropped. Only e1 has usable text and becomes an Event; e2 (whitespace) and e3
    // (no message) turn into "legacy.message", and e5 has no object to read a type from, hence
    // "legacy.unknown". The list of raw types has four entries because e1 isn't Unknown.
    ASSERT_EQ(result.size(), 5u);
    EXPECT_EQ(as<ChatItem::Event>(result[0]), (ChatItem::Event{"e1", ChatEventKind::service, "Compacted"}));
    EXPECT_EQ(rawTypes(result), (std::vector<std::string>{"legacy.message", "legacy.message", "legacy.ready",
                                                          "legacy.unknown"}));
}

TEST(MessageNormalizerDispatchTest, SendStateOfAUserMessageComesFromTheOptions) {
    MessageNormalizationOptions options;
    // The sets overlap on purpose to fix the precedence: failed beats sending, and sending beats
    // resent. "all" is in all three sets and comes out failed, "sending-resent" comes out sending,
    // and "plain" is in none and counts as delivered. A failure known only from the options has no
    // reason, so the last member stays empty.
    options.failedLocalIds = {"both-failed", "all"};
    options.sendingLocalIds = {"both-failed", "sending-resent", "all"};
    options.resentLocalIds = {"sending-resent", "resent", "all"};
    const std::vector<std::pair<std::string, MessageSendState>> cases = {
        {"both-failed", MessageSendState::failed}, {"sending-resent", MessageSendState::sending},
        {"resent", MessageSendState::resent},      {"all", MessageSendState::failed},
        {"plain", MessageSendState::delivered},
    };
    for (const auto& [localId, state] : cases) {
        const auto result =
            normalizerItems({message("u", 1, "user", R"({"text":"hello"})", localId)}, options);
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(as<ChatItem::UserText>(result[0]),
                  (ChatItem::UserText{"u", "hello", localId, state, std::nullopt}))
            << localId;
    }
}

TEST(MessageNormalizerDispatchTest, ReceiptsBeforeOrAfterTheirMessageSetItsState) {
    const auto rejectLegacy =
        message("r", 0, "agent",
                R"({"type":"event","data":{"type":"user-message-rejected","ref":"u","reason":"quota"}})");
    const auto rejectEnvelope =
        message("r", 0, "session", R"({"ev":{"t":"user-message-rejected","ref":"u","reason":"quota"}})");
    const auto user = message("u", 5, "user", R"({"text":"hello"})", "l1");
    // The local id is marked as sending, so a failed state below also shows that a rejection
    // receipt outranks the options.
    MessageNormalizationOptions sending;
    sending.sendingLocalIds = {"l1"};
    for (const auto& receipt : {rejectLegacy, rejectEnvelope})
        for (const std::int64_t seq : {1, 9}) {
            // The receipt is copied because its seq of 0 is a placeholder. Seq 1 puts it before
            // the user message at 5 and seq 9 after it; both must give the same item, so the state
            // can't depend on which of the two is met first.
            auto placed = receipt;
            placed.seq = seq;
            const auto result = normalizerItems({user, placed}, sending);
            // The receipt changes the user item and leaves no item of its own.
            ASSERT_EQ(result.size(), 1u);
            EXPECT_EQ(as<ChatItem::UserText>(result[0]),
                      (ChatItem::UserText{"u", "hello", "l1", MessageSendState::failed, "quota"}))
                << receipt.role << " at seq " << seq;
        }

    // An accepted receipt clears a rejection that came earlier; the later receipt for the same ref wins.
    const auto accept =
        message("a", 7, "agent", R"({"type":"event","data":{"type":"user-message-accepted","ref":"u"}})");
    auto reject = rejectLegacy;
    reject.seq = 6;
    const auto result = normalizerItems({user, reject, accept}, sending);
    // "l1" is still in the sending set, so delivered rather than sending shows that an acceptance
    // outranks the options too. The quota reason must go together with the rejection.
    EXPECT_EQ(as<ChatItem::UserText>(result[0]).sendState, MessageSendState::delivered);
    EXPECT_EQ(as<ChatItem::UserText>(result[0]).failureReason, std::nullopt);
}

TEST(MessageNormalizerDispatchTest, UserTextsAndTheHarness) {
    const std::string notification =
        R"({"text":"<task-notification><summary>Build</summary><status>completed</status></task-notification>"})";
    const auto result = normalizerItems({
        message("h", 1, "user", notification),
        message("l", 2, "user", notification, "local"),
        message("n", 3, "user", R"({"text":7})"),
        message("c", 4, "user",
                R"({"text":"<local-command-caveat>Caveat: generated locally.</local-command-caveat>"})"),
        message("o", 5, "user", R"({"text":"<local-command-stdout>orphan</local-command-stdout>"})"),
    });
    // Five messages give four items, since the caveat text produces none. The index of each later
    // item is therefore one less than that of its message.
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(as<ChatItem::Harness>(result[0]).row.kind, HarnessMessageKind::taskNotification);
    // A text with a local id was typed by the person, whatever tags it holds.
    EXPECT_EQ(as<ChatItem::UserText>(result[1]).localId, "local");
    // A text that isn't a string still yields the user's item, with empty text.
    EXPECT_EQ(as<ChatItem::UserText>(result[2]).text, "");
    // Output with no command before it becomes a slash command item that holds just the output, so
    // the text isn't lost.
    EXPECT_EQ(as<ChatItem::SlashCommand>(result[3]),
              (ChatItem::SlashCommand{"o", std::nullopt, std::nullopt, "orphan", false, false}));
}

TEST(MessageNormalizerDispatchTest, SourceMapNamesTheMessageThatFirstProducedAnItem) {
    const auto result = messageRun({
        message("u", 1, "user", R"({"text":"go"})"),
        agent(
            "c1", 2, "output",
            R"({"type":"assistant","message":{"id":"a","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}})"),
        agent(
            "c2", 3, "output",
            R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"ok"}]}})"),
        session("s1", 4, R"({"id":"env-1","ev":{"t":"text","text":"done"}})"),
    });
    // The tool result in c2 is folded into the item that c1 created, so c2 has no entry. The
    // session item takes its envelope's id, "env-1", and maps back to message s1. The user item
    // has the id of its own message and is left out of the map.
    EXPECT_EQ(result.sourceMessageIDs,
              (std::map<std::string, std::string>{{"c1#tool-0", "c1"}, {"env-1", "s1"}}));
    // Item 1 follows the user text. Its completed status comes from c2, which refers to the call
    // by the tool id t1.
    EXPECT_EQ(as<ChatItem::ToolCall>(result.items[1]).status, ToolCallStatus::completed);
}

TEST(MessageNormalizerDispatchTest, DecryptedBodies) {
    const auto one = MessageNormalizer::normalizeWithSubagents(
        R"({"role":"user","content":{"text":"hi"},"meta":{}})", "m1", 4, std::string("l1"), 77);
    ASSERT_EQ(one.items.size(), 1u);
    EXPECT_EQ(as<ChatItem::UserText>(one.items[0]),
              (ChatItem::UserText{"m1", "hi", "l1", MessageSendState::delivered, std::nullopt}));

    // These bodies are valid JSON but lack an object with a string role. Each gives a single
    // Unknown item under the message id, and every other member of the result keeps its default
    // value.
    for (const std::string body : {"[1,2]", R"({"role":5})", R"({"content":{}})", "null"}) {
        const auto result = MessageNormalizer::normalizeWithSubagents(body, "m2", 1, std::nullopt, 0);
        MessageNormalizationResult expected;
        expected.items.push_back(ChatItem::Unknown{"m2", "undecoded"});
        EXPECT_EQ(result, expected) << body;
    }
    // A role without content is enough to decode, so the body still gives one item. Text that
    // isn't JSON throws instead, which callers must handle separately from the "undecoded" item.
    EXPECT_EQ(MessageNormalizer::normalize(R"({"role":"agent"})", "m3", 1, std::nullopt, 0).size(), 1u);
    EXPECT_THROW(MessageNormalizer::normalize("{not json", "m4", 1, std::nullopt, 0), JsonError);
    // The 600 brackets are balanced and thus valid JSON, so what is refused here is the nesting
    // depth, not the syntax.
    EXPECT_THROW(MessageNormalizer::normalizeWithSubagents(std::string(600, '[') + std::string(600, ']'),
                                                           "m5", 1, std::nullopt, 0),
                 JsonError);
}
