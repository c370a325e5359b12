/*
 * Checks the conversation models against the tables that store them. The first test compares
 * hand-written text lists with the enumerations, and the second writes models through the table
 * repository and expects equal ones back. Decoding is tested without a database, by swapping one
 * column of a good row and comparing the whole error, while the refusal test sends rows the tables
 * must reject and expects SQLite's constraint code. The last test covers columns the model does
 * not carry. Tests with a database store computer m1 first, since a conversation without its
 * computer row is refused.
 */
#include "db/Core/TableRepository.hpp"
#include "db/Models/ApprovalRule.hpp"
#include "db/Models/AttachmentDirection.hpp"
#include "db/Models/AttachmentKind.hpp"
#include "db/Models/AttachmentState.hpp"
#include "db/Models/Conversation.hpp"
#include "db/Models/ConversationAlias.hpp"
#include "db/Models/ConversationDetailCache.hpp"
#include "db/Models/ConversationLinkKind.hpp"
#include "db/Models/ConversationPreview.hpp"
#include "db/Models/ConversationState.hpp"
#include "db/Models/Draft.hpp"
#include "db/Models/Machine.hpp"
#include "db/Models/Message.hpp"
#include "db/Models/ReadPosition.hpp"
#include "db/Models/Session.hpp"
#include "db/Models/SessionQueuePausedReason.hpp"
#include "db/Models/StepFailedReason.hpp"
#include "db/Models/StepRisk.hpp"
#include "db/Models/StepState.hpp"
#include "db/Models/SubagentRunProvider.hpp"
#include "db/Models/SubagentRunStatus.hpp"
#include "db/Models/TurnOutcome.hpp"
#include "db/Models/TurnTrigger.hpp"
#include "db/tests/AccountDatabase.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace zentrova::db;
using zentrova::db::testing::AccountDatabase;
using zentrova::db::testing::errorOf;
using zentrova::db::testing::sqliteCodeOf;

namespace {

using Texts = std::vector<std::string>;

// Keeps the order in which allCases lists the enumeration, so comparing the result with a written
// list checks order as well as content.
template <KXDBStringEnum E>
Texts rawValues() {
    Texts out;
    for (E value : allCases<E>())
        out.emplace_back(rawValue(value));
    return out;
}

// Holds no enumeration type of its own, so that checks for many different enumerations fit in one
// vector and run through one loop.
struct EnumCase {
    std::string type;
    Texts expected;
    Texts actual;
    // The name the enumeration's traits give; decoding errors carry such a name, so it is compared
    // with the written one.
    std::string typeName;
    // True when the text is exactly one of the raw values; the parsed case itself is dropped.
    std::function<bool(const std::string&)> parses;
};

// The one place where the enumeration type is still known: it reads the actual texts and name and
// wraps the parser. The braces fill EnumCase by position, so a change in its member order must be
// repeated here.
template <KXDBStringEnum E>
EnumCase enumCase(std::string type, Texts expected) {
    return {std::move(type), std::move(expected), rawValues<E>(),
            std::string(KXDBStringEnumTraits<E>::typeName),
            [](const std::string& text) { return fromRawValue<E>(text).has_value(); }};
}

// Works on its own copy, so the caller's text stays as it was. The cast to unsigned char is needed
// because std::toupper is undefined for a negative char.
std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

/// A row holding `values` with one column replaced.
SQLiteRow rowWith(const KXDBStoredValues& values, const std::string& column, SQLiteValue replacement) {
    // Names and values are filled in step, so the same index means the same column in both. A
    // column name that does not occur replaces nothing: the row would then decode, and errorOf
    // would report that no error came.
    std::vector<std::string> names;
    std::vector<SQLiteValue> row;
    for (const auto& [name, value] : values) {
        names.push_back(name);
        row.push_back(name == column ? replacement : value);
    }
    return SQLiteRow(std::move(names), std::move(row));
}

// Sets nearly all fields, most of them to values of their own, so that two swapped columns would
// show up when the row is compared. The values are positional and must follow the declaration
// order of Conversation. Needs computer m1 in the database when it is stored.
Conversation fullConversation(const std::string& id) {
    return Conversation{id,
                        ConversationKind::sideChat,
                        "m1",
                        "custom:zed",
                        "{\"name\":\"zed\"}",
                        "/work",
                        "main",
                        "native-1",
                        "s1",
                        ConversationStartedBy::phone,
                        "dev-1",
                        "user title",
                        "native title",
                        "summary title",
                        "prompt title",
                        ConversationTitleSource::user,
                        ConversationLifecycle::ended,
                        "turn-1",
                        ConversationLastTurnOutcome::interrupted,
                        40,
                        std::nullopt,
                        10,
                        20,
                        30,
                        1,
                        std::nullopt,
                        "{\"model\":\"x\"}",
                        50,
                        60,
                        7};
}

// Sets only a handful of fields and leaves the rest at their defaults. The tables accept it as it
// stands once m1 exists, so a test can change one field and know that this field caused a refusal.
Conversation bareConversation(const std::string& id) {
    return Conversation{.conversationID = id,
                        .machineID = "m1",
                        .agentID = "codex",
                        .createdMs = 1,
                        .updatedMs = 1,
                        .lastActivityMs = 1,
                        .v = 1};
}

} // namespace

// The expected texts are written out by hand rather than taken from the enumerations, because they
// are what the tables store: renaming a raw value would make existing rows unreadable.
TEST(ConversationModelsTest, EnumerationsListTheirCheckTextsInOrder) {
    const std::vector<EnumCase> cases = {
        enumCase<ConversationKind>("ConversationKind", {"normal", "side_chat", "scheduled", "team_task"}),
        enumCase<ConversationStartedBy>("ConversationStartedBy",
                                        {"terminal", "phone", "mac", "daemon", "schedule", "team"}),
        enumCase<ConversationTitleSource>("ConversationTitleSource",
                                          {"user", "native", "summary", "prompt", "fallback"}),
        enumCase<ConversationLifecycle>("ConversationLifecycle",
                                        {"live", "ended", "archive_requested", "archived", "tombstone"}),
        enumCase<ConversationLastTurnOutcome>("ConversationLastTurnOutcome",
                                              {"completed", "failed", "interrupted", "running"}),
        enumCase<SessionContainerRole>("SessionContainerRole",
                                       {"wrapper", "mirror_mac", "mirror_daemon", "adopted", "phone_remote"}),
        enumCase<SessionKeyScheme>("SessionKeyScheme", {"legacy", "box", "derived-v1", "tombstone"}),
        enumCase<SessionStartedBy>("SessionStartedBy", {"daemon", "terminal"}),
        enumCase<ApprovalRuleScope>("ApprovalRuleScope", {"conversation", "machine_agent"}),
        enumCase<ApprovalRuleMatchKind>("ApprovalRuleMatchKind",
                                        {"tool", "command_prefix", "path_prefix", "tool_and_path"}),
        enumCase<ApprovalRuleRiskCap>("ApprovalRuleRiskCap", {"low", "caution"}),
        enumCase<MessageRole>("MessageRole", {"user", "agent", "system", "tool"}),
        enumCase<MessageOrigin>("MessageOrigin",
                                {"agent", "phone", "watch", "mac", "terminal", "schedule", "team", "system"}),
        enumCase<MessageBodyFormat>("MessageBodyFormat", {"kx-box-v1", "aes-gcm-v1", "plain"}),
        enumCase<ConversationAliasKind>("ConversationAliasKind",
                                        {"session", "tag", "native", "lineage", "legacy_machine"}),
        enumCase<ConversationAliasSource>(
            "ConversationAliasSource",
            {"wrapper", "daemon_mirror", "mac_mirror", "phone", "server", "backfill"}),
        enumCase<ConversationDetailCacheState>("ConversationDetailCacheState",
                                               {"none", "loading", "partial", "full"}),
        enumCase<ConversationStateArchiveReason>("ConversationStateArchiveReason", {"user", "auto"}),
        enumCase<DraftScope>("DraftScope", {"conversation", "new_task", "terminal"}),
        enumCase<TurnOutcome>("TurnOutcome", {"running", "completed", "failed", "interrupted"}),
        enumCase<TurnTrigger>("TurnTrigger", {"user", "schedule", "agent", "system"}),
        enumCase<AttachmentDirection>("AttachmentDirection", {"to_agent", "from_agent"}),
        enumCase<AttachmentKind>("AttachmentKind", {"image", "pdf", "text", "archive", "other"}),
        enumCase<AttachmentState>("AttachmentState",
                                  {"uploading", "uploaded", "downloaded", "expired", "failed"}),
        enumCase<ConversationLinkKind>("ConversationLinkKind", {"continuation", "takeover", "side_chat"}),
        enumCase<SessionQueuePausedReason>("SessionQueuePausedReason", {"error", "needs-approval"}),
        enumCase<StepRisk>("StepRisk", {"low", "caution", "danger"}),
        enumCase<StepState>("StepState", {"pending", "running", "done", "failed"}),
        enumCase<StepFailedReason>("StepFailedReason", {"error", "no_result", "denied", "interrupted"}),
        enumCase<SubagentRunProvider>("SubagentRunProvider", {"claude", "codex", "acp", "generic"}),
        enumCase<SubagentRunStatus>("SubagentRunStatus", {"running", "done", "failed", "stopped", "unknown"}),
    };
    // Guards the list itself: an entry dropped by accident would otherwise only make the loop
    // shorter and still pass.
    ASSERT_EQ(cases.size(), 31u);
    for (const EnumCase& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.typeName, c.type);
        EXPECT_EQ(c.actual, c.expected);
        for (const std::string& text : c.expected) {
            EXPECT_TRUE(c.parses(text));
            // No folding of any kind: case, padding, hyphen and underscore are exact.
            EXPECT_FALSE(c.parses(upper(text)));
            EXPECT_FALSE(c.parses(" " + text));
            // Turns each hyphen into an underscore and the reverse, so side_chat becomes side-chat
            // and kx-box-v1 becomes kx_box_v1; neither may parse.
            std::string swapped = text;
            for (char& ch : swapped)
                ch = ch == '-' ? '_' : ch == '_' ? '-' : ch;
            // A text with neither character, such as user, comes out unchanged and does parse, so
            // it has to be skipped.
            if (swapped != text) {
                EXPECT_FALSE(c.parses(swapped)) << swapped;
            }
        }
        // Empty text must not fall back to a first or default case.
        EXPECT_FALSE(c.parses(""));
    }
}

TEST(ConversationModelsTest, RowsRoundTripWithOptionalsPresentAndAbsent) {
    AccountDatabase account;
    KXDB& db = account.db;
    // Goes in before any conversation, because the conversation table refuses a computer it does
    // not hold.
    TableRepository<Machine>(db).upsert(Machine{"m1"});
    // Writes a model, reads it back by the key the repository derives from it, and compares. It
    // works for any model that has table() and storedValues(). The assertion leaves only this
    // lambda when the row is missing, so the round trips after it still run.
    auto roundTrip = [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        TableRepository<T> repository(db);
        repository.upsert(value);
        auto back = repository.get(repository.primaryKey(value));
        ASSERT_TRUE(back.has_value()) << T::table().name;
        EXPECT_EQ(*back, value) << T::table().name;
        // What was read writes back the same values, NULLs included.
        EXPECT_EQ(back->storedValues(), value.storedValues()) << T::table().name;
    };

    // The two conversations come first because the rows below refer to c0 and c1, and the tables
    // for sessions and read positions refuse an unknown conversation.
    roundTrip(bareConversation("c0"));
    roundTrip(fullConversation("c1"));
    Conversation tombstone = bareConversation("c2");
    tombstone.lifecycle = ConversationLifecycle::tombstone;
    tombstone.deletedMs = 9;
    // Names c1, which the round trip just above has stored.
    tombstone.forkedFrom = "c1";
    roundTrip(tombstone);

    // Gives the key scheme whose raw value, derived-v1, differs from its enumerator; a count at
    // the end of this test looks for that text in the table.
    roundTrip(Session{"s1", "c1", "tag-1", SessionContainerRole::phoneRemote, true, 5, 9, 2, 3,
                      SessionKeyScheme::derivedV1, 4242, SessionStartedBy::terminal, 77, 1, 2, 1,
                      std::nullopt, "{\"flavor\":\"codex\"}", "{\"requests\":{}}"});
    // The counterpart of s1: optional fields stay unset, and a second tag is used under the same
    // conversation.
    roundTrip(Session{.sessionID = "s2",
                      .conversationID = "c1",
                      .tag = "tag-2",
                      .createdMs = 1,
                      .updatedMs = 1,
                      .v = 1,
                      .deletedMs = 3});

    // The body holds a zero byte and 255, so storing it as text, or stopping at the first zero,
    // would change it. Its four bytes match the size given after the format.
    roundTrip(Message{"x1", "c1", "s1", 4, MessageRole::agent, "tool_call", MessageOrigin::watch, 100,
                      "native-9", "local-9", SQLiteValue::Blob{0, 1, 2, 255}, MessageBodyFormat::aesGcmV1, 4,
                      "file:12", 1});
    // Has no body at all, which the table accepts for an event but not for a text message.
    roundTrip(Message{.messageID = "x2",
                      .conversationID = "c1",
                      .role = MessageRole::system,
                      .kind = "event",
                      .createdMs = 5,
                      .v = 1});
    // The body is present but empty. It has to come back as an empty blob and not as null, or the
    // comparison with the original fails.
    roundTrip(Message{.messageID = "x3",
                      .conversationID = "c1",
                      .role = MessageRole::user,
                      .kind = "text",
                      .createdMs = 6,
                      .bodyEnc = SQLiteValue::Blob{},
                      .sizeBytes = 0,
                      .v = 1});

    roundTrip(ApprovalRule{"r1", ApprovalRuleScope::machineAgent, std::nullopt, "m1", "codex", "Bash",
                           ApprovalRuleMatchKind::commandPrefix, "git ", ApprovalRuleRiskCap::low, "ap-1",
                           900, 800, 3, 1, 2, 1, 4, 5, "dev-1"});
    // The fields left out here, such as the match kind and the risk cap, must have defaults the
    // table accepts.
    roundTrip(ApprovalRule{
        .ruleID = "r2", .conversationID = "c1", .tool = "Read", .createdMs = 1, .updatedMs = 1, .v = 1});

    // This model is built by position and has no optional part; its key is the kind together with
    // the value.
    roundTrip(ConversationAlias{ConversationAliasKind::legacyMachine, "m1:abc", "c1",
                                ConversationAliasSource::daemonMirror, 5});
    roundTrip(ConversationDetailCache{"c1", ConversationDetailCacheState::full, 1, 9, 9, 4096, 50, 60, 70});
    // Only the key is given, so the default state must be one that needs no fetch time.
    roundTrip(ConversationDetailCache{.conversationID = "c0"});
    roundTrip(ConversationPreview{"c1", "first", "last", 5});
    roundTrip(ConversationPreview{.conversationID = "c0", .updatedMs = 5});
    // Since auto is a C++ keyword, the enumerator cannot share the name of its stored text.
    roundTrip(ConversationState{"c1", true, 1, true, 2, true, 3, true, 4, true, 5, 6, 1,
                                ConversationStateArchiveReason::automatic, 7, 8, 9, "dev-1"});
    roundTrip(ConversationState{.conversationID = "c0", .updatedMs = 1, .v = 1, .createdMs = 1});
    roundTrip(Draft{"d1", DraftScope::conversation, "c1", "hello", "{}", "[]", 2, 1, 1, 3, 4, "dev-1"});
    // A new task's draft belongs to no conversation yet, so none is given and the table accepts
    // that.
    roundTrip(Draft{.draftID = "d2", .scope = DraftScope::newTask, .updatedMs = 1, .v = 1, .createdMs = 1});
    // The offset 12.5 has a fraction, so a column that kept only whole numbers would fail the
    // comparison.
    roundTrip(ReadPosition{"c1", "x1", 100, 4, 12.5, 1, 2, 1});
    roundTrip(
        ReadPosition{.conversationID = "c0", .lastReadCreatedMs = 1, .createdMs = 1, .updatedMs = 1, .v = 1});

    // Enumerations are stored by raw value, flags as 1 and 0.
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM conversation WHERE kind = 'side_chat'"), 1);
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM session WHERE key_scheme = 'derived-v1' AND active = 1"),
              1);
    // Counts x3 alone: x1 has four bytes and x2 has null. A total of 0 would mean that the empty
    // body had been stored as null.
    EXPECT_EQ(
        account.count("SELECT COUNT(*) FROM message WHERE body_enc IS NOT NULL AND length(body_enc) = 0"), 1);
}

// Needs no database: each model is turned into its stored values, one column is replaced, and
// fromRow reads the result.
TEST(ConversationModelsTest, DecodingFailsTheRowAtTheFirstBadColumn) {
    // These models only have to decode, so fields the tables would insist on can stay at their
    // defaults.
    const Conversation conversation = fullConversation("c1");
    const Session session{
        .sessionID = "s", .conversationID = "c", .tag = "t", .createdMs = 1, .updatedMs = 1};
    const Message message{
        .messageID = "x", .conversationID = "c", .role = MessageRole::user, .kind = "event"};
    const ApprovalRule rule{.ruleID = "r", .conversationID = "c", .tool = "t"};
    const Draft draft{.draftID = "d", .scope = DraftScope::newTask};
    const ReadPosition position{.conversationID = "c"};
    const ConversationState state{.conversationID = "c"};
    const ConversationAlias alias{ConversationAliasKind::tag, "v", "c", ConversationAliasSource::phone, 1};

    // The expected error is compared as a whole, so a case fails if the right kind of error names
    // the wrong column or text.
    struct Case {
        std::function<void()> decode;
        KXDBError expected;
    };
    const std::vector<Case> cases = {
        {[&] { Conversation::fromRow(rowWith(conversation.storedValues(), "kind", "Normal")); },
         KXDBError::invalidEnumValue("conversation", "kind", "Normal", "ConversationKind")},
        {[&] { Conversation::fromRow(rowWith(conversation.storedValues(), "lifecycle", 1)); },
         KXDBError::invalidEnumValue("conversation", "lifecycle", "1", "ConversationLifecycle")},
        {[&] { Conversation::fromRow(rowWith(conversation.storedValues(), "title_source", " user")); },
         KXDBError::invalidEnumValue("conversation", "title_source", " user", "ConversationTitleSource")},
        {[&] {
             // This column is required, so null gives the type INTEGER alone. The optional
             // trashed_ms in the next case takes null and therefore reports INTEGER or NULL.
             Conversation::fromRow(rowWith(conversation.storedValues(), "last_activity_ms", SQLiteValue()));
         },
         KXDBError::invalidValue("last_activity_ms", "INTEGER")},
        {[&] { Conversation::fromRow(rowWith(conversation.storedValues(), "trashed_ms", "soon")); },
         KXDBError::invalidValue("trashed_ms", "INTEGER or NULL")},
        {[&] { Session::fromRow(rowWith(session.storedValues(), "key_scheme", "derived_v1")); },
         KXDBError::invalidEnumValue("session", "key_scheme", "derived_v1", "SessionKeyScheme")},
        {[&] { Session::fromRow(rowWith(session.storedValues(), "active", SQLiteValue())); },
         KXDBError::invalidValue("active", "INTEGER")},
        // An empty text is not NULL, and a text of another column's list is no case here.
        {[&] { Message::fromRow(rowWith(message.storedValues(), "origin", "")); },
         KXDBError::invalidEnumValue("message", "origin", "", "MessageOrigin")},
        {[&] { Message::fromRow(rowWith(message.storedValues(), "origin", "side_chat")); },
         KXDBError::invalidEnumValue("message", "origin", "side_chat", "MessageOrigin")},
        {[&] { Message::fromRow(rowWith(message.storedValues(), "body_enc", "text")); },
         KXDBError::invalidValue("body_enc", "BLOB or NULL")},
        {[&] { ApprovalRule::fromRow(rowWith(rule.storedValues(), "risk_cap", "danger")); },
         KXDBError::invalidEnumValue("approval_rule", "risk_cap", "danger", "ApprovalRuleRiskCap")},
        {[&] { Draft::fromRow(rowWith(draft.storedValues(), "scope", "newTask")); },
         KXDBError::invalidEnumValue("draft", "scope", "newTask", "DraftScope")},
        {[&] { ReadPosition::fromRow(rowWith(position.storedValues(), "anchor_offset", "far")); },
         KXDBError::invalidValue("anchor_offset", "REAL or NULL")},
        {[&] { ConversationState::fromRow(rowWith(state.storedValues(), "archive_reason", "Auto")); },
         KXDBError::invalidEnumValue("conversation_state", "archive_reason", "Auto",
                                     "ConversationStateArchiveReason")},
        {[&] { ConversationAlias::fromRow(rowWith(alias.storedValues(), "source", "macMirror")); },
         KXDBError::invalidEnumValue("conversation_alias", "source", "macMirror", "ConversationAliasSource")},
        {[&] {
             // Both columns present are good and machine_id is the first one absent. Others are
             // absent too, such as agent_id, so the error shows that decoding stops at the first.
             Conversation::fromRow(SQLiteRow({"conversation_id", "kind"}, {"c", "normal"}));
         },
         KXDBError::missingColumn("machine_id")},
    };
    // A decode that throws nothing is caught too, since errorOf then records a failure of its own.
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.decode), c.expected) << c.expected.description();
    // The integer 1 stored in a text column appears in the message as the text '1', next to the
    // table and column it came from.
    EXPECT_EQ(
        KXDBError::invalidEnumValue("conversation", "lifecycle", "1", "ConversationLifecycle").description(),
        "Unknown ConversationLifecycle value '1' in conversation.lifecycle");

    // Flags read true for any non-zero integer; a real reads from an integer or a numeric text.
    EXPECT_TRUE(Session::fromRow(rowWith(session.storedValues(), "active", 2)).active);
    EXPECT_TRUE(ConversationState::fromRow(rowWith(state.storedValues(), "unread", -1)).unread);
    EXPECT_EQ(ReadPosition::fromRow(rowWith(position.storedValues(), "anchor_offset", 3)).anchorOffset, 3.0);
    // For the same column the text far was refused above, so only text that reads as a number is
    // converted.
    EXPECT_EQ(ReadPosition::fromRow(rowWith(position.storedValues(), "anchor_offset", "2.5")).anchorOffset,
              2.5);
    // The same helper with a valid text decodes, which shows that the failures above come from the
    // values and not from the way the rows are built.
    EXPECT_EQ(Conversation::fromRow(rowWith(conversation.storedValues(), "kind", "side_chat")).kind,
              ConversationKind::sideChat);
}

// Relies on the constraints in the tables, not on checks in the models: each case writes one row
// and states whether SQLite has to take it.
TEST(ConversationModelsTest, TablesRefuseWhatTheModelsMustNotWrite) {
    AccountDatabase account;
    KXDB& db = account.db;
    TableRepository<Machine>(db).upsert(Machine{"m1"});
    TableRepository<Conversation> conversations(db);
    // Stays in the table for the whole test, as the parent of the sessions, messages, aliases and
    // other rows below.
    conversations.insert(bareConversation("c1"));
    // Returns a write to run later. The change is captured by copy because the parameter is gone
    // by the time the case runs, while conversations outlives the whole list and can be captured
    // by reference.
    auto withConversation = [&](std::function<void(Conversation&)> change) {
        return [&, change] {
            // Each case built with this helper is refused, so the id x is never taken and the next
            // case can use it again.
            Conversation c = bareConversation("x");
            change(c);
            conversations.insert(c);
        };
    };
    // Uses insert, so a repeated key is refused instead of overwriting the row. Kind and value are
    // captured by copy, as they end with this call.
    auto alias = [&](ConversationAliasKind kind, const char* value) {
        return [&, kind, value] {
            TableRepository<ConversationAlias>(db).insert(
                {kind, value, "c1", ConversationAliasSource::phone, 1});
        };
    };
    // The size defaults to 0, so a case that leaves it out is judged by its state and fetch time
    // only.
    auto cache = [&](ConversationDetailCacheState state, std::optional<std::int64_t> fetched,
                     std::int64_t bytes = 0) {
        return [&, state, fetched, bytes] {
            // An upsert, because the cache cases share the key c1. After the accepted loading row,
            // a plain insert would be refused for the duplicate key and would no longer test the
            // negative size.
            TableRepository<ConversationDetailCache>(db).upsert(
                {.conversationID = "c1", .state = state, .bytes = bytes, .fetchedMs = fetched});
        };
    };
    struct Case {
        const char* what;
        std::function<void()> write;
        bool accepted;
    };
    // The cases run in this order on one database, and accepted rows stay. The second alias case
    // is refused only because the first has stored the same kind and value; the third passes
    // because the kind is part of the key.
    const std::vector<Case> cases = {
        {"snapshot JSON empty", withConversation([](Conversation& c) { c.agentSnapshotJSON = ""; }), false},
        {"composer modes JSON empty", withConversation([](Conversation& c) { c.composerModesJSON = ""; }),
         false},
        {"trash time without purge time", withConversation([](Conversation& c) { c.trashedMs = 5; }), false},
        {"no computer row", withConversation([](Conversation& c) { c.machineID = "nowhere"; }), false},
        {"session documents empty",
         [&] {
             // An optional document may be left out, but empty text is not JSON and is refused.
             // The refusal also leaves the id s free for the next case.
             TableRepository<Session>(db).insert({.sessionID = "s",
                                                  .conversationID = "c1",
                                                  .tag = "t",
                                                  .createdMs = 1,
                                                  .updatedMs = 1,
                                                  .metadataJSON = ""});
         },
         false},
        {"session of no conversation",
         [&] {
             TableRepository<Session>(db).insert(
                 {.sessionID = "s", .conversationID = "nowhere", .tag = "t", .createdMs = 1, .updatedMs = 1});
         },
         false},
        {"plain format without a body, an event",
         [&] {
             // The format may be given without a body as long as the message is an event.
             TableRepository<Message>(db).insert({.messageID = "e",
                                                  .conversationID = "c1",
                                                  .role = MessageRole::system,
                                                  .kind = "event",
                                                  .bodyFormat = MessageBodyFormat::plain});
         },
         true},
        {"text without body or reference",
         [&] {
             // A text message has to carry either a body or a reference to one, and this row has
             // neither.
             TableRepository<Message>(db).insert(
                 {.messageID = "t", .conversationID = "c1", .role = MessageRole::user, .kind = "text"});
         },
         false},
        {"alias", alias(ConversationAliasKind::session, "abc"), true},
        {"same alias again", alias(ConversationAliasKind::session, "abc"), false},
        {"same value, other kind", alias(ConversationAliasKind::tag, "abc"), true},
        {"partial cache without fetch time", cache(ConversationDetailCacheState::partial, std::nullopt),
         false},
        {"full cache without fetch time", cache(ConversationDetailCacheState::full, std::nullopt), false},
        {"loading cache without fetch time", cache(ConversationDetailCacheState::loading, std::nullopt),
         true},
        {"negative cache bytes", cache(ConversationDetailCacheState::full, 1, -1), false},
        {"state archived without reason",
         [&] {
             // The archived flag and its reason belong together; setting the flag alone is
             // refused.
             TableRepository<ConversationState>(db).upsert(
                 {.conversationID = "c1", .archived = true, .updatedMs = 1, .v = 1, .createdMs = 1});
         },
         false},
        {"draft attachments empty",
         [&] {
             // Empty text is refused here as well. Having no attachments is expressed by leaving
             // the field alone, as draft d2 does in the round-trip test.
             TableRepository<Draft>(db).insert({.draftID = "d",
                                                .scope = DraftScope::terminal,
                                                .conversationID = "c1",
                                                .attachmentsJSON = "",
                                                .createdMs = 1});
         },
         false},
        {"read position of no conversation",
         [&] { TableRepository<ReadPosition>(db).upsert({.conversationID = "nowhere"}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // sqliteCodeOf keeps only the low byte, so the extended codes count as well: 275 for a
        // failed check and 787 for a foreign key both leave 19.
        if (c.accepted)
            EXPECT_NO_THROW(c.write());
        else
            EXPECT_EQ(sqliteCodeOf(c.write), 19); // SQLITE_CONSTRAINT
    }

    // Clearing both trash columns together is accepted.
    Conversation trashed = bareConversation("c1");
    // A trash time of 5 on its own was refused above; with a purge time beside it the same value
    // is accepted.
    trashed.trashedMs = 5;
    trashed.purgeAfterMs = 6;
    EXPECT_NO_THROW(conversations.upsert(trashed));
    // Both become null in the same write. Clearing only the purge time would leave the half-set
    // row that the table refuses.
    trashed.trashedMs = trashed.purgeAfterMs = std::nullopt;
    EXPECT_NO_THROW(conversations.upsert(trashed));
}

// The columns needs_user and studio_hidden are in the table but not in the model, so a write that
// replaced the whole row would silently reset them.
TEST(ConversationModelsTest, StateWritesLeaveTheColumnsOutsideTheModelAlone) {
    AccountDatabase account;
    KXDB& db = account.db;
    TableRepository<Machine>(db).upsert(Machine{"m1"});
    TableRepository<Conversation>(db).insert(bareConversation("c1"));
    TableRepository<ConversationState> states(db);
    ConversationState state{.conversationID = "c1", .updatedMs = 1, .v = 1, .createdMs = 1};
    states.upsert(state);
    // The first write creates the row, and both columns start at 0.
    EXPECT_EQ(account.count("SELECT needs_user + studio_hidden FROM conversation_state"), 0);

    // Plain SQL sets the two flags, since the model has no fields for them.
    db.execute("UPDATE conversation_state SET needs_user = 1, studio_hidden = 1");
    state.pinned = true;
    state.rev = 1;
    // The row exists now, so this takes the conflict path, which must update the model's columns
    // in place.
    states.upsert(state);
    // A sum of 2 means that both flags survived; losing one would give 1. The condition on pinned
    // shows that the write itself did take effect.
    EXPECT_EQ(account.count("SELECT needs_user + studio_hidden FROM conversation_state WHERE pinned = 1"), 2);
    // The second argument is the revision the stored row is expected to have. It matches the 1
    // just written, so the update goes through and leaves revision 2, which the last query asks
    // for.
    EXPECT_TRUE(states.update(state, 1));
    EXPECT_EQ(account.count("SELECT needs_user + studio_hidden FROM conversation_state WHERE rev = 2"), 2);
}
