/*
 * Checks how the archived, unread and pinned lists of the earlier application are turned into
 * conversation_state rows. Each test fills an in-memory defaults store with legacy ids, runs the
 * import on a test database, and then compares the outcome, the report, the rows and the per-item
 * progress marks. An id is matched to a conversation by its session or an alias; an unknown
 * archived session can be created from the cached session data. Ids that stay unresolved defer the
 * step and keep the legacy keys, while items already placed are marked so that a later run leaves
 * them alone.
 */
#include "store/Import/LegacyConversationFlagsImport.hpp"

#include "platform/Json.hpp"
#include "store/tests/ImportTestSupport.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::store;
using db::SQLiteValue;
using platform::DefaultsValue;
using Import = LegacyConversationFlagsImport;
using Outcome = LegacyImport::Outcome;

namespace {

// The fixed time given to the import, later than the times in the cache, so a test can tell
// whether an archive time came from the clock.
constexpr std::int64_t nowMs = 1'800'000'000'000;

// Builds the legacy form of an id list: an array of strings.
DefaultsValue legacyIds(std::initializer_list<const char*> values) {
    DefaultsValue::Array array;
    for (const auto* value : values)
        array.emplace_back(value);
    return DefaultsValue(array);
}

// The cache is stored as raw bytes holding JSON text, not as a string value, so the text is copied
// byte by byte.
DefaultsValue conversationData(const std::string& text) {
    return DefaultsValue(DefaultsValue::Data(text.begin(), text.end()));
}

// One entry of the archived-session cache as the earlier application wrote it: the fourteen keys it
// always wrote, then `extra` (further members, each with a leading comma).
std::string legacyArchivedSession(const std::string& id, const std::string& title, std::int64_t updatedAt,
                                  const std::string& extra = "") {
    return "{\"id\": \"" + id + "\", \"title\": \"" + title +
           "\", \"agent\": \"claude\", \"createdAt\": 1600000000000, \"updatedAt\": " +
           std::to_string(updatedAt) +
           ", \"active\": false, \"activeAt\": 1600000000000, \"isThinking\": false, "
           "\"pendingApprovalCount\": 0, \"pendingQuestionCount\": 0, \"hasBackendResumeID\": true, "
           "\"extraNativeKeys\": [], \"isAdopted\": false, \"isReadOnlyAdoption\": false" +
           extra + "}";
}

// One database, one defaults store and one backup folder per test. Several runs within a test
// share the database, including its progress marks.
struct FlagsFixture : ::testing::Test {
    fixtures::StoreDatabase store;
    platform::InMemoryDefaultsStore defaults;
    zentrova::testing::TempDir root;

    std::pair<Outcome, Import::Report> runImport() {
        return Import::run(store.db, "dev-1", defaults, root / "backups", false, "L", [] { return nowMs; });
    }
    // Gives nothing when the conversation has no state row, which differs from a row whose flags
    // are all zero.
    std::optional<db::SQLiteRow> state(const std::string& conversationID) {
        return store.db.queryOne("SELECT * FROM conversation_state WHERE conversation_id = ?",
                                 {SQLiteValue(conversationID)});
    }
    // Gives the archive time only for a row marked as archived, so an empty answer can mean no
    // row, not archived, or archived without a time.
    std::optional<std::int64_t> archivedAt(const std::string& conversationID) {
        auto row = state(conversationID);
        return row && row->int64("archived") == 1 ? row->optionalInt64("archived_at_ms") : std::nullopt;
    }
    bool flag(const std::string& conversationID, const char* column) {
        auto row = state(conversationID);
        return row && row->int64(column) == 1;
    }
    // Stores progress as an earlier, unfinished run would leave it. A single key gives
    // ["archived:a4"]; the comma comes in from the second key on, once the text is longer than its
    // opening bracket.
    void progress(std::initializer_list<const char*> keys) {
        std::string json = "[";
        for (const auto* key : keys)
            json += std::string(json.size() > 1 ? "," : "") + "\"" + key + "\"";
        store.db.execute(
            "INSERT INTO setting (surface, key, scope, value_json, v, created_ms, updated_ms)"
            " VALUES ('shared', 'migrations.import.conversation-flags.progress', 'device', ?, 1, 1, 1)",
            {SQLiteValue(json + "]")});
    }
};

} // namespace

TEST_F(FlagsFixture, ArchiveTimesComeFromTheDictionaryTheCacheOrTheClock) {
    for (const char* id : {"a1", "a2", "a3", "a4"})
        store.conversation(std::string("c-") + id, "mac", "claude", id);
    // The id a1 is listed twice to show that a repeated id is counted once.
    defaults.set(Import::archivedKey, legacyIds({"a1", "a2", "a3", "a4", "a1"}));
    // The dictionary holds seconds, so 0.5 becomes 500 milliseconds.
    defaults.set(Import::archivedAtKey, DefaultsValue(DefaultsValue::Dictionary{{"a1", DefaultsValue(0.5)}}));
    defaults.set(Import::cacheKey,
                 conversationData("{\"a2\": " + legacyArchivedSession("a2", "t", 1700000000000) +
                                  ", \"a3\": " + legacyArchivedSession("a3", "t", 1700000000) + "}"));
    progress({"archived:a4"});

    auto [outcome, report] = runImport();
    EXPECT_EQ(outcome, Outcome::imported({Import::archivedAtKey, Import::cacheKey, Import::archivedKey}));
    // Three are counted: a1, a2 and a3. The repeated a1 adds nothing, and a4 already has a
    // progress mark.
    EXPECT_EQ(report.archived, 3);
    EXPECT_EQ(report.createdFromCache, 0);
    EXPECT_EQ(archivedAt("c-a1"), 500);
    EXPECT_EQ(archivedAt("c-a2"), 1'700'000'000'000);
    // The cached time of a3, 1700000000, would fall in January 1970 if read as milliseconds. It is
    // not used, and the clock fills in.
    EXPECT_EQ(archivedAt("c-a3"), nowMs);
    EXPECT_EQ(archivedAt("c-a4"), std::nullopt); // placed by an earlier run
    EXPECT_FALSE(defaults.hasValue(Import::archivedKey));
    EXPECT_EQ(
        store.db.scalarText("SELECT archive_reason FROM conversation_state WHERE conversation_id = 'c-a1'"),
        "user");
}

TEST_F(FlagsFixture, UnknownArchivedSessionsAreCreatedFromTheCacheOrWait) {
    defaults.set(Import::archivedKey, legacyIds({"cached", "ghost"}));
    defaults.set(
        Import::cacheKey,
        conversationData(
            "{\"cached\": " +
            legacyArchivedSession("cached", "From cache", 1700000000000, ", \"machineId\": \"mac\"") + "}"));
    // There are no conversations in the database yet, so "cached" can be placed only by creating
    // it from its cache entry, and "ghost", which has no entry, has to wait.
    auto [outcome, report] = runImport();
    EXPECT_EQ(outcome, Outcome::deferred(1));
    EXPECT_EQ(report.createdFromCache, 1);
    EXPECT_EQ(report.archived, 1);
    EXPECT_EQ(report.unresolved, std::vector<std::string>{"ghost"});
    // The session may be recorded as the primary session or as an alias, so both tables are
    // searched; UNION folds equal ids into one.
    auto conversation = store.db.scalarText(
        "SELECT conversation_id FROM conversation WHERE primary_session_id = 'cached' UNION "
        "SELECT conversation_id FROM conversation_alias WHERE kind = 'session' AND value = 'cached'");
    ASSERT_TRUE(conversation);
    EXPECT_EQ(archivedAt(*conversation), 1'700'000'000'000);
    // Progress is kept per item, even when the step as a whole is deferred. The next run can then
    // retry "ghost" without placing "cached" again.
    EXPECT_TRUE(LegacyImport::hasProgress(Import::importName, "archived:cached", store.db));
    EXPECT_FALSE(LegacyImport::hasProgress(Import::importName, "archived:ghost", store.db));
    // The list has to survive a deferred run, since it is the source of the ids still waiting.
    EXPECT_TRUE(defaults.hasValue(Import::archivedKey));

    // A cache that is not an object of sessions creates nothing and stops nothing.
    store.conversation("c-known", "mac", "claude", "known");
    // Separate defaults with the same database: the second run sees new ids while the progress of
    // the first stays in place.
    platform::InMemoryDefaultsStore values;
    values.set(Import::archivedKey, legacyIds({"known", "new"}));
    values.set(Import::cacheKey, conversationData(R"({"new": {"title": "no id"}})"));
    // A value of the wrong type must not stop the archived list from being handled.
    values.set(Import::unreadKey, DefaultsValue("not an array"));
    auto broken = Import::run(store.db, "dev-1", values, root / "other", false, "L", [] { return nowMs; });
    EXPECT_EQ(broken.second.createdFromCache, 0);
    EXPECT_EQ(broken.second.unresolved, std::vector<std::string>{"new"});
    // With no usable cache entry, the known session is still archived.
    EXPECT_TRUE(archivedAt("c-known"));
}

TEST_F(FlagsFixture, CachedAdoptionsFileAsMirrorsAndAnUndecodableEntryIsSkippedAlone) {
    // Three unknown sessions: a read-only adoption, an entry that lacks most of its keys, and an
    // ordinary one.
    defaults.set(Import::archivedKey, legacyIds({"adopted", "broken", "live"}));
    auto cache =
        platform::json::parse("{\"adopted\": " + legacyArchivedSession("adopted", "Adopted", 1700000000000) +
                              ", \"broken\": {\"id\": \"broken\", \"title\": \"no other keys\"}, \"live\": " +
                              legacyArchivedSession("live", "Live", 1700000000000) + "}");
    // What the earlier application wrote for a session that adopted a terminal session read-only.
    cache["adopted"]["isAdopted"] = true;
    // Both adoption flags are set here; the "live" entry keeps them false and serves as the
    // contrast for the container roles below.
    cache["adopted"]["isReadOnlyAdoption"] = true;
    defaults.set(Import::cacheKey, conversationData(cache.dump()));

    auto [outcome, report] = runImport();
    EXPECT_EQ(report.createdFromCache, 2);
    EXPECT_EQ(report.skippedCacheEntries, 1);
    // The skipped entry still counts as unresolved, because its id is in the archived list and no
    // conversation could be created for it.
    EXPECT_EQ(report.unresolved, std::vector<std::string>{"broken"});
    EXPECT_NE(Import::activityLine(outcome, report).find("skipped-cache-entries: 1"), std::string::npos);
    // With nothing to add from the report, the line is just the outcome's own description.
    EXPECT_EQ(Import::activityLine(outcome, Import::Report{}), outcome.description());
    EXPECT_EQ(store.db.scalarText("SELECT container_role FROM session WHERE session_id = 'adopted'"),
              "mirror_mac");
    EXPECT_EQ(store.db.scalarText("SELECT container_role FROM session WHERE session_id = 'live'"),
              "phone_remote");
}

TEST_F(FlagsFixture, UnreadAndPinnedMarksAreWrittenOncePerConversation) {
    store.conversation("c1", "mac", "claude", "s1");
    store.db.execute("INSERT INTO conversation_alias (kind, value, conversation_id, source, created_ms)"
                     " VALUES ('tag', 'tag-of-c1', 'c1', 'phone', 1)");
    store.conversation("c2", "mac", "claude", "s2");
    store.conversation("gone", "mac", "claude", "s-gone");
    // The conversation is kept as a deleted one, so its session id can still be matched although
    // there is nothing left to mark.
    store.db.execute(
        "UPDATE conversation SET lifecycle = 'tombstone', deleted_ms = 5 WHERE conversation_id = 'gone'");
    // The ids s1 and tag-of-c1 both lead to c1, one by session and one by alias, so the two
    // entries set a single unread mark.
    defaults.set(Import::unreadKey, legacyIds({"s1", "tag-of-c1", "nobody"}));
    defaults.set(Import::pinnedKey, legacyIds({"s2", "s-gone"}));
    defaults.set(Import::archivedKey, legacyIds({"s1"}));
    defaults.set(Import::archivedAtKey,
                 DefaultsValue(DefaultsValue::Dictionary{{"s1", DefaultsValue("bad")}}));

    auto [outcome, report] = runImport();
    // Only "nobody" holds the step back; the pin on the deleted conversation counts as settled.
    EXPECT_EQ(outcome, Outcome::deferred(1));
    EXPECT_EQ(report.unread, 1);
    EXPECT_EQ(report.pinned, 1);
    EXPECT_EQ(report.archived, 1);
    EXPECT_EQ(report.unresolved, std::vector<std::string>{"nobody"});
    EXPECT_EQ(archivedAt("c1"), nowMs); // a dictionary with a non-number counts as empty
    EXPECT_TRUE(flag("c1", "unread"));
    EXPECT_TRUE(flag("c2", "pinned"));
    // No state row is made for a deleted conversation, although its pin gets a progress mark
    // below.
    EXPECT_FALSE(state("gone"));
    // Marks are kept per legacy id, not per conversation: both ids of c1 have one, so neither is
    // handled again in the next run.
    for (const auto& [key, placed] : std::vector<std::pair<std::string, bool>>{{"unread:s1", true},
                                                                               {"unread:tag-of-c1", true},
                                                                               {"unread:nobody", false},
                                                                               {"pinned:s2", true},
                                                                               {"pinned:s-gone", true}})
        EXPECT_EQ(LegacyImport::hasProgress(Import::importName, key, store.db), placed) << key;
}
