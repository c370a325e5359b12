/*
 * Feeds session lists to ConversationWriter and reads back the conversation, session, alias,
 * preview and machine rows they become. Lists arrive by static import into a given database, by
 * write on a writer that remembers its last committed list, or through the conversation journal.
 * Sessions are matched to stored conversations by session or native key, so ids survive repeated
 * writes and deleted conversations are not revived. The writer asks a callback for its database,
 * which lets tests swap in a read-only, missing or second object. The rev column counts rewrites
 * and shows whether a list was skipped.
 */
#include "store/Conversations/ConversationWriter.hpp"

#include "db/KXDB.hpp"
#include "kit/Sync/ConversationListJournal.hpp"
#include "platform/DefaultsStore.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace zentrova;
using namespace zentrova::store;
using db::SQLiteValue;

namespace {

struct WriterFixture : ::testing::Test {
    zentrova::testing::TempDir dir{"writer"};
    std::shared_ptr<db::KXDB> database = std::make_shared<db::KXDB>(dir / "kx.sqlite3", false, false);
    // What the writer gets on its next write. Tests replace it while count and text go on reading
    // through database, so both must open the same file for a write to be seen.
    std::shared_ptr<db::KXDB> provided = database;
    ConversationWriter writer{[this] { return provided; }, [] { return std::int64_t{1}; }};

    // Tag and native key are derived from the id, so sessions made with different ids share no key
    // by which they could be matched.
    static ConversationListSessionRecord session(const std::string& id, const std::string& machine = "m1") {
        return ConversationListSessionRecord{.sessionID = id,
                                             .machineID = machine,
                                             .agentID = "claude",
                                             .tag = "tag-" + id,
                                             .nativeKeys = {"claude:" + id},
                                             .active = true,
                                             .createdAt = 100,
                                             .updatedAt = 200};
    }
    static ConversationListSnapshot snapshot(std::vector<ConversationListSessionRecord> sessions,
                                             std::int64_t now = 1'000) {
        return ConversationListSnapshot{.sessions = std::move(sessions), .now = now};
    }
    // Returns -1 when the query yields no value, so a missing row cannot pass for a count or rev
    // of 0.
    std::int64_t count(const std::string& sql, const std::vector<SQLiteValue>& values = {}) {
        return database->scalarInt64(sql, values).value_or(-1);
    }
    std::optional<std::string> text(const std::string& sql, const std::vector<SQLiteValue>& values = {}) {
        return database->scalarText(sql, values);
    }
    std::string conversationOf(const std::string& sessionID) {
        return text("SELECT conversation_id FROM session WHERE session_id = ?", {sessionID}).value_or("");
    }
    // Goes through the static import, so the writer member's memory of its last list plays no
    // part.
    void project(std::vector<ConversationListSessionRecord> sessions, std::int64_t now = 1'000) {
        ConversationWriter::importSnapshot(snapshot(std::move(sessions), now), *database);
    }
};

} // namespace

TEST_F(WriterFixture, EmptySnapshotAndSubAgentsWriteNothing) {
    project({});
    auto child = session("child");
    // A child session is left out completely, aliases included, so a later list finds nothing to
    // match.
    child.isChildSession = true;
    child.parentSessionID = "parent";
    project({child});
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversation"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversation_alias"), 0);
    // A side chat is written like any other session.
    child.isSideChat = true;
    project({child});
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversation"), 1);
    EXPECT_FALSE(conversationOf("child").empty());
}

TEST_F(WriterFixture, PlaceholderMachineAndRehoming) {
    auto record = session("s1", "");
    project({record});
    auto id = conversationOf("s1");
    EXPECT_EQ(text("SELECT machine_id FROM conversation WHERE conversation_id = ?", {id}), "unknown-machine");
    // The placeholder machine is stored as already retired, at the list's own time of 1'000, and
    // is not noted in entity_seen as the known machine is below.
    EXPECT_EQ(count("SELECT retired_ms FROM machine WHERE machine_id = 'unknown-machine'"), 1'000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entity_seen WHERE entity_type = 'machine'"), 0);

    // The computer becomes known: the conversation moves to it, and never back.
    record.machineID = "m1";
    // The session id ties the record to its conversation although the machine differs, so the row
    // is moved and keeps its id.
    project({record}, 2'000);
    EXPECT_EQ(conversationOf("s1"), id);
    EXPECT_EQ(text("SELECT machine_id FROM conversation WHERE conversation_id = ?", {id}), "m1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM entity_seen WHERE entity_type = 'machine' AND entity_id = 'm1'"),
              1);
    record.machineID = "";
    project({record}, 3'000);
    EXPECT_EQ(text("SELECT machine_id FROM conversation WHERE conversation_id = ?", {id}), "m1");
}

TEST_F(WriterFixture, RewritingKeepsIdsAndMergesColumns) {
    auto record = session("s1");
    // Once trimmed, the fallback is stored in title_prompt; title_source tells at first that it is
    // not a real prompt title.
    record.fallbackTitle = "  fallback  ";
    record.serverSequence = 40;
    record.firstUserText = std::string(600, 'a');
    record.startedBy = db::ConversationStartedBy::phone;
    project({record});
    auto id = conversationOf("s1");
    EXPECT_EQ(text("SELECT title_prompt FROM conversation WHERE conversation_id = ?", {id}), "fallback");
    EXPECT_EQ(text("SELECT title_source FROM conversation WHERE conversation_id = ?", {id}), "fallback");
    EXPECT_EQ(text("SELECT first_user_text FROM conversation_preview WHERE conversation_id = ?", {id}),
              std::string(500, 'a'));
    // The starter the session table refuses stays on the conversation only.
    EXPECT_EQ(text("SELECT started_by FROM conversation WHERE conversation_id = ?", {id}), "phone");
    EXPECT_EQ(count("SELECT COUNT(*) FROM session WHERE started_by IS NULL"), 1);

    // Both values are set behind the writer's back and must survive the two writes that follow.
    database->execute("UPDATE conversation SET lifecycle = 'archived' WHERE conversation_id = ?", {id});
    database->execute("UPDATE machine SET monitor_only = 1 WHERE machine_id = 'm1'");
    // The stored sequence acts as a maximum: neither 12 nor an absent value lowers the 40. An
    // absent preview text likewise leaves the stored one in place.
    record.serverSequence = 12;
    record.firstUserText.reset();
    project({record});
    record.serverSequence.reset();
    project({record});
    EXPECT_EQ(conversationOf("s1"), id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversation"), 1);
    // The first write leaves rev at 0 and each of the two later ones adds 1; the direct UPDATE
    // above does not count.
    EXPECT_EQ(count("SELECT rev FROM conversation WHERE conversation_id = ?", {id}), 2);
    EXPECT_EQ(text("SELECT lifecycle FROM conversation WHERE conversation_id = ?", {id}), "archived");
    EXPECT_EQ(count("SELECT seq_server FROM session WHERE session_id = 's1'"), 40);
    EXPECT_EQ(count("SELECT monitor_only FROM machine WHERE machine_id = 'm1'"), 1);
    EXPECT_EQ(text("SELECT first_user_text FROM conversation_preview WHERE conversation_id = ?", {id}),
              std::string(500, 'a'));
    // The conflict rule names a stored prompt title by its kind.
    EXPECT_EQ(text("SELECT title_source FROM conversation WHERE conversation_id = ?", {id}), "prompt");

    // A session missing from a later list keeps its row as it was.
    project({session("s2")});
    EXPECT_EQ(count("SELECT active FROM session WHERE session_id = 's1'"), 1);
}

TEST_F(WriterFixture, PreviewCutCountsUserPerceivedCharacters) {
    auto record = session("s1");
    // Takes 18 bytes in five code points, so a cut by bytes or by code points would keep far fewer
    // than 500 copies and could end inside one.
    std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // one character
    std::string text600;
    for (int i = 0; i < 600; ++i)
        text600 += family;
    // The outer whitespace goes before the cut; otherwise the two leading spaces would use up two
    // of the 500 places and 498 copies would remain.
    record.lastAgentText = "  " + text600 + "\n";
    project({record});
    std::string expected;
    for (int i = 0; i < 500; ++i)
        expected += family;
    EXPECT_EQ(text("SELECT last_agent_text FROM conversation_preview"), expected);
}

TEST_F(WriterFixture, TombstonedMatches) {
    project({session("s1")});
    auto dead = conversationOf("s1");
    database->execute(
        "UPDATE conversation SET lifecycle = 'tombstone', deleted_ms = 5 WHERE conversation_id = ?", {dead});
    // Matched through the session alias: nothing is written for the deleted conversation.
    auto again = session("s1");
    again.titleUser = "changed";
    project({again});
    EXPECT_EQ(text("SELECT title_user FROM conversation WHERE conversation_id = ?", {dead}), std::nullopt);

    // Only the native key matches: a new conversation takes the native alias.
    auto fresh = session("s9");
    // The session id and tag are new, so the native key is the one link to the deleted
    // conversation. Its alias, made of machine id, a bar and the key, then points to the new
    // conversation.
    fresh.nativeKeys = {"claude:s1"};
    project({fresh});
    auto born = conversationOf("s9");
    EXPECT_FALSE(born.empty());
    EXPECT_NE(born, dead);
    EXPECT_EQ(text("SELECT conversation_id FROM conversation_alias WHERE kind = 'native' AND value = "
                   "'m1|claude:s1'"),
              born);

    // A conversation listed as deleted gets no rows even while its own row is alive.
    project({session("s5")});
    auto listed = conversationOf("s5");
    // The entry's expires_ms of 2 lies before the list's time of 1'000, yet it still blocks the
    // write, so expiry is not what the writer goes by.
    database->execute(
        "INSERT INTO tombstone (entity, id, deleted_ms, expires_ms) VALUES ('conversation', ?, 1, 2)",
        {listed});
    auto changed = session("s5");
    changed.titleUser = "changed";
    project({changed});
    EXPECT_EQ(text("SELECT title_user FROM conversation WHERE conversation_id = ?", {listed}), std::nullopt);
}

TEST_F(WriterFixture, SnapshotsAreSkippedOnlyWhenUnchangedAndCommitted) {
    auto first = snapshot({session("s1")});
    writer.write(first);
    auto id = conversationOf("s1");
    // Goes up by one with each list that is written, so an unchanged value means a skipped or
    // refused write.
    auto rev = [&] { return count("SELECT rev FROM conversation WHERE conversation_id = ?", {id}); };
    writer.write(first);
    auto unshown = first;
    // Neither the folder nor the host name is part of the signature, so this list counts as the
    // same one and rev remains 0.
    unshown.sessions[0].cwd = "/elsewhere";
    unshown.sessions[0].hostName = "host";
    writer.write(unshown);
    EXPECT_EQ(rev(), 0);
    auto shown = first;
    shown.sessions[0].updatedAt = 300;
    writer.write(shown);
    EXPECT_EQ(rev(), 1);
    auto linked = shown;
    linked.takeoverLinks["a"] = "b";
    writer.write(linked);
    EXPECT_EQ(rev(), 2);
    // Forgetting the last signature makes the same list be written once more.
    writer.resetStateCache();
    writer.write(linked);
    EXPECT_EQ(rev(), 3);

    // A failed write is recorded and written again when the same list comes back.
    database->connection().executeScript(
        "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON main.conversation BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END;");
    auto failing = linked;
    // The new time gets this list past the signature check and into the trigger. write returns
    // without throwing, the failure lands in diag_event, and rev stays at 3.
    failing.sessions[0].updatedAt = 400;
    writer.write(failing);
    EXPECT_EQ(rev(), 3);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM diag_event WHERE kind = 'db_write_failed' AND error_domain = 'list' AND "
              "raw_reason = 'list'"),
        1);
    database->connection().executeScript("DROP TRIGGER refuse;");
    // The signature is remembered after a commit, not at the attempt; otherwise this list would be
    // skipped as known and the change lost.
    writer.write(failing);
    EXPECT_EQ(rev(), 4);

    // Another database object is another list; a read-only one is never written.
    provided = std::make_shared<db::KXDB>(dir / "kx.sqlite3", true, false);
    writer.write(failing);
    EXPECT_EQ(rev(), 4);
    provided = nullptr;
    writer.write(failing);
    // Same file and same list as the last committed write, but a new object, so the skip does not
    // apply and rev goes from 4 to 5.
    provided = std::make_shared<db::KXDB>(dir / "kx.sqlite3", false, false);
    writer.write(failing);
    EXPECT_EQ(rev(), 5);
}

// The signature folds texts eight bytes at a time: a change anywhere in a text, its last bytes past
// the last whole word included, or a byte moved from one text to the next, is another list.
TEST_F(WriterFixture, EveryShownChangeChangesTheSignature) {
    auto base = snapshot({session("s1")});
    // These 19 bytes are two words of eight and three bytes over; the 30 of the next text leave
    // six over. The changes to a last byte below thus fall in the remainder.
    base.sessions[0].titleUser = std::string("A title of nineteen");
    base.sessions[0].firstUserText = std::string(30, 'q');
    base.sessions[0].lastAgentText = std::string(600, 'a') + "tail";
    const auto signature = [&](const ConversationListSnapshot& s) {
        return ConversationWriter::signature(s, *database);
    };
    const auto original = signature(base);
    EXPECT_EQ(signature(base), original);
    const std::vector<std::pair<const char*, std::function<void(ConversationListSessionRecord&)>>> changes{
        {"last byte of a title", [](auto& r) { r.titleUser->back() = 'X'; }},
        {"first byte of a title", [](auto& r) { r.titleUser->front() = 'X'; }},
        {"a byte moved between texts",
         [](auto& r) {
             // Turns s1 and m1 into s1m and 1. Joined they still read s1m1, so the hash has to
             // take in where each text ends.
             r.sessionID.push_back(r.machineID.front());
             r.machineID.erase(0, 1);
         }},
        {"a title absent", [](auto& r) { r.titleUser.reset(); }},
        {"a title empty", [](auto& r) { r.titleUser = std::string(); }},
        {"the preview's last byte", [](auto& r) { r.firstUserText->back() = 'r'; }},
        {"the updated time", [](auto& r) { ++r.updatedAt; }},
        {"a native key", [](auto& r) { r.nativeKeys.push_back("codex:x"); }},
    };
    for (const auto& [name, change] : changes) {
        // Starts from a fresh copy each time, so every inequality is down to one change.
        auto changed = base;
        change(changed.sessions[0]);
        EXPECT_NE(signature(changed), original) << name;
    }
    // A long preview is hashed as the list shows it, cut: what lies past the cut changes nothing.
    auto pastTheCut = base;
    pastTheCut.sessions[0].lastAgentText = std::string(600, 'a') + "tale";
    EXPECT_EQ(signature(pastTheCut), original);
}

TEST(ConversationRecordTest, ListedSessionsConvert) {
    kit::SessionSummary summary;
    summary.id = "s1";
    summary.title = "  Fallback ";
    summary.agent = kit::SyncAgent::kimi;
    summary.customTitle = "   ";
    summary.nativeTitle = " Native\n";
    // Empty lines at the start are skipped, then the first line is taken and trimmed, giving
    // hello; world is dropped.
    summary.firstUserText = "\n\n  hello\nworld";
    summary.active = true;
    summary.isThinking = true;
    summary.activeAt = 77;
    summary.messageSeq = 12;
    summary.parentSessionId = "p";
    summary.nativeSessionKey = "k1";
    // In the record the primary key k1 comes first, then the extras without the empty one and the
    // repeat, and last the mirror's key built from agent, colon and id: codex:n1.
    summary.extraNativeKeys = {"", "k2", "k1"};
    kit::TerminalMirrorInfo mirror;
    mirror.claudeSessionId = "n1";
    mirror.readOnly = false;
    mirror.agent = "codex";
    summary.terminalMirror = mirror;
    auto record = ConversationWriter::record(summary);
    EXPECT_EQ(record.machineID, "");
    EXPECT_EQ(record.agentID, "kimi");
    EXPECT_EQ(record.tag, "s1");
    EXPECT_EQ(record.titleUser, std::nullopt);
    EXPECT_EQ(record.titleNative, "Native");
    EXPECT_EQ(record.titlePrompt, "hello");
    EXPECT_EQ(record.fallbackTitle, "Fallback");
    EXPECT_EQ(record.nativeKeys, (std::vector<std::string>{"k1", "k2", "codex:n1"}));
    EXPECT_TRUE(record.isChildSession);
    EXPECT_EQ(record.channel, domain::ConversationMember::Channel::bridgeMirror);
    EXPECT_EQ(record.serverSequence, 12);
    EXPECT_EQ(record.lastAliveMs, 77);
    EXPECT_EQ(record.lastTurnOutcome, db::ConversationLastTurnOutcome::running);
    EXPECT_EQ(record.aliasSource, db::ConversationAliasSource::server);

    // The first line here holds spaces, so it is not skipped like an empty one: it is taken, trims
    // to nothing and leaves no prompt title in spite of the later text.
    summary.firstUserText = "   \nlater text";
    summary.agentFlavor = "claude-code";
    // A session gone from the server loses its sequence, though messageSeq is still 12.
    summary.goneOnServer = true;
    // Active without thinking gives no outcome at all, neither running as above nor completed as
    // for the inactive session below.
    summary.isThinking = false;
    summary.terminalMirror.reset();
    summary.isAdopted = true;
    summary.isReadOnlyAdoption = true;
    record = ConversationWriter::record(summary);
    EXPECT_EQ(record.titlePrompt, std::nullopt);
    EXPECT_EQ(record.agentID, "claude-code");
    EXPECT_EQ(record.serverSequence, std::nullopt);
    EXPECT_EQ(record.lastTurnOutcome, std::nullopt);
    EXPECT_EQ(record.channel, domain::ConversationMember::Channel::readOnlyMirror);
    summary.active = false;
    // isReadOnlyAdoption is still true but counts for nothing without isAdopted, so the channel
    // falls back to liveSession.
    summary.isAdopted = false;
    record = ConversationWriter::record(summary);
    EXPECT_EQ(record.lastTurnOutcome, db::ConversationLastTurnOutcome::completed);
    EXPECT_EQ(record.lastAliveMs, std::nullopt);
    EXPECT_EQ(record.channel, domain::ConversationMember::Channel::liveSession);

    kit::MachineSummary machine;
    machine.id = "m1";
    machine.displayName = "Desk";
    EXPECT_EQ(ConversationWriter::machineRecord(machine).lastSeenMs, std::nullopt);
    machine.activeAt = 5;
    EXPECT_EQ(ConversationWriter::machineRecord(machine),
              (ConversationMachineRecord{
                  .machineID = "m1", .nickname = "Desk", .lastSeenMs = 5, .confirmedByServer = true}));
}

TEST_F(WriterFixture, RefreshedListsCarryTheTakeoverLinks) {
    auto defaults = std::make_shared<platform::InMemoryDefaultsStore>();
    ConversationWriter sink([this] { return provided; }, defaults,
                            ConversationWriter::defaultTakeoverLinksKey, [] { return std::int64_t{1}; });
    kit::SessionSummary summary;
    summary.id = "s1";
    summary.machineId = "m1";
    summary.agent = kit::SyncAgent::claude;
    kit::MachineSummary machine;
    machine.id = "m1";
    sink.conversationListDidRefresh({summary}, {machine}, 1'000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversation"), 1);
    auto writes = [&] { return count("SELECT rev FROM conversation"); };
    const auto first = writes();
    // The refresh time is the one difference here, and it is not part of the signature.
    sink.conversationListDidRefresh({summary}, {machine}, 2'000);
    EXPECT_EQ(writes(), first) << "unchanged list skipped";
    defaults->set(ConversationWriter::defaultTakeoverLinksKey,
                  platform::DefaultsValue::Dictionary{{"s1", platform::DefaultsValue("s9")}});
    sink.conversationListDidRefresh({summary}, {machine}, 3'000);
    EXPECT_NE(writes(), first) << "a new takeover link writes again";
    const auto second = writes();
    // One value that is not a string voids the links. The list is written again because the link
    // to s9 is gone, not because of the 3.
    defaults->set(ConversationWriter::defaultTakeoverLinksKey,
                  platform::DefaultsValue::Dictionary{{"s1", platform::DefaultsValue(std::int64_t{3})}});
    sink.conversationListDidRefresh({summary}, {machine}, 4'000);
    EXPECT_NE(writes(), second) << "links that are not all strings count as none";
    const auto third = writes();
    defaults->remove(ConversationWriter::defaultTakeoverLinksKey);
    sink.conversationListDidRefresh({summary}, {machine}, 5'000);
    EXPECT_EQ(writes(), third) << "no links is the same as unreadable links";
}

TEST_F(WriterFixture, ImportedSessionsProjectInTheCallersTransaction) {
    ConversationWriter::importSessions({}, 10, *database);
    EXPECT_EQ(count("SELECT COUNT(*) FROM machine"), 0);
    kit::SessionSummary summary;
    summary.id = "old";
    summary.machineId = "m1";
    summary.agent = kit::SyncAgent::codex;
    // The import has to join the open transaction and leave the commit to the caller; otherwise
    // its rows would outlive the rollback.
    EXPECT_THROW(database->transaction([&](db::KXDB& db) {
        ConversationWriter::importSessions({summary}, 10, db);
        throw std::runtime_error("caller rolls back");
    }),
                 std::runtime_error);
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversation"), 0);
    ConversationWriter::importSessions({summary}, 10, *database);
    EXPECT_EQ(text("SELECT agent_id FROM conversation"), "codex");
}

TEST_F(WriterFixture, TheRegisteredWriterReceivesTheJournalsListsWhileItLives) {
    auto registered =
        std::make_shared<ConversationWriter>([this] { return provided; }, [] { return std::int64_t{1}; });
    ConversationWriter::registerInJournal(registered);
    kit::SessionSummary summary;
    summary.id = "s1";
    summary.machineId = "m1";
    summary.agent = kit::SyncAgent::claude;
    kit::SessionSummary assistant = summary;
    assistant.id = "z1";
    // The flavor is what keeps this session out; apart from the id, the rest equals s1.
    assistant.agentFlavor = "hermes-zent";
    kit::MachineSummary machine;
    machine.id = "m1";
    kit::ConversationListJournal::publish({summary, assistant}, {machine}, 1'000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM session WHERE session_id = 's1'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM session WHERE session_id = 'z1'"), 0)
        << "the assistant's sessions stay out";

    // Drops the last owner. The journal holds its sink weakly, so the next publish finds none and
    // s2 is not written.
    registered.reset();
    EXPECT_EQ(kit::ConversationListJournal::sink(), nullptr) << "the journal does not keep the writer alive";
    summary.id = "s2";
    kit::ConversationListJournal::publish({summary}, {machine}, 2'000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM session WHERE session_id = 's2'"), 0);
}
