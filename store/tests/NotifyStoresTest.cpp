/*
 * Runs the preference store and the rule store against a real test database, and also with none.
 * Local writes mark a row dirty until it is uploaded, remote copies are merged by update time, and
 * failed writes are recorded as diagnostic events. The rule store also maps sessions to
 * conversations, imports the older rule document entry by entry and can build that document back
 * from rows. The last test is separate and checks mute deadlines against local calendar days. The
 * stores share one clock field, which stays still unless a test changes it.
 */
#include "db/Repositories/NTRepository.hpp"
#include "platform/Json.hpp"
#include "store/Notify/NotifyMuteDuration.hpp"
#include "store/Notify/NotifyPrefStore.hpp"
#include "store/Notify/NotifyRuleStore.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using zentrova::db::NotifyRule;
using zentrova::db::NotifyRuleMode;
using zentrova::db::NotifyRuleScope;
using zentrova::db::SQLiteValue;
namespace kit = zentrova::kit;
using namespace zentrova::store;

class NotifyStoresTest : public ::testing::Test {
protected:
    fixtures::StoreDatabase fixture;
    // Points at the fixture's database without owning it: built from an empty owner, this
    // shared_ptr deletes nothing. It is still not null, unlike the empty pointer used for detached
    // stores. The fixture must outlive each store that holds it, so it is declared first.
    std::shared_ptr<zentrova::db::KXDB> db{std::shared_ptr<void>{}, &fixture.db};
    std::int64_t now = 1'000'000;
    // Reads the field at each call, so a store made earlier sees later changes to now.
    NotifyPrefStore::Clock clock = [this] { return now; };

    // The stores record the name of the refused table as the reason, so tests pass a table name
    // here.
    std::int64_t failures(const std::string& reason) {
        return fixture.count(
            "SELECT COUNT(*) FROM diag_event WHERE kind = 'db_write_failed' AND error_domain = "
            "'mute' AND raw_reason = ?",
            {SQLiteValue(reason)});
    }
    // Blocks both operations because a save may insert a new row or update an existing one. The
    // trigger aborts the statement, which the store sees as a database error. Names cannot be
    // bound as parameters, so the table name is joined into the SQL.
    void failWritesTo(const std::string& table) {
        for (const char* op : {"INSERT", "UPDATE"})
            fixture.db.execute(std::string("CREATE TRIGGER fail_") + op + "_" + table + " BEFORE " + op +
                               " ON " + table + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    // Starting the ids at 1000 keeps them the same length, so for the counts used here they sort
    // in the same order as their times.
    void fillDiagnostics(int n) {
        for (int i = 0; i < n; ++i)
            fixture.db.execute("INSERT INTO diag_event (event_id, at_ms, kind, v) VALUES (?, ?, 'old', 1)",
                               {SQLiteValue("e" + std::to_string(1000 + i)), SQLiteValue(std::int64_t{i})});
    }
};

TEST_F(NotifyStoresTest, PreferencesSaveRaiseRevAndMerge) {
    NotifyPrefStore store(db, clock);
    EXPECT_EQ(
        store.load().quietHoursTimeZone,
        NotifyPreferences::defaults(zentrova::domain::AppCalendar::current().timeZoneID).quietHoursTimeZone);
    NotifyPreferences p;
    // Below the minimum: the value is stored as 5, as the load further down shows.
    p.idleAlertMinutes = 2;
    ASSERT_TRUE(store.save(p));
    auto row = fixture.db.nt().notifyPref();
    ASSERT_TRUE(row);
    // The first save creates the row at revision 0, and each later write raises it by one: the
    // second save gives 1 and the accepted remote copy gives 2.
    EXPECT_EQ(row->rev, 0);
    EXPECT_TRUE(row->dirty);
    EXPECT_EQ(store.load().idleAlertMinutes, 5);
    ASSERT_TRUE(store.save(p));
    EXPECT_EQ(fixture.db.nt().notifyPref()->rev, 1);
    store.markUploaded();
    EXPECT_FALSE(store.hasPendingUpload());

    // A tie keeps the local row; a millisecond newer copy is taken in clean.
    NotifyPreferences remote;
    remote.errorAlerts = false;
    // The local row was saved at exactly now, so the remote copy is not newer and errorAlerts
    // keeps its default of true, although the row is no longer dirty.
    EXPECT_TRUE(store.mergeRemote(remote, now).errorAlerts);
    EXPECT_FALSE(store.mergeRemote(remote, now + 1).errorAlerts);
    row = fixture.db.nt().notifyPref();
    EXPECT_EQ(row->rev, 2);
    EXPECT_FALSE(row->dirty);
    // The accepted row takes the remote time, not the time of the merge.
    EXPECT_EQ(row->updatedMs, now + 1);

    // Without a database the last save is remembered by this store (and its copies) only.
    NotifyPrefStore detached(std::shared_ptr<zentrova::db::KXDB>{}, clock);
    NotifyPreferences marketing;
    marketing.marketingEnabled = true;
    // Returns false because nothing reached a database, yet the value is kept in memory.
    EXPECT_FALSE(detached.save(marketing));
    // Copied after the save, so it must carry the remembered value with it.
    NotifyPrefStore copy = detached;
    EXPECT_TRUE(copy.load().marketingEnabled);
    EXPECT_FALSE(detached.storedPreferences());
    EXPECT_FALSE(detached.hasPendingUpload());
    // With no stored row to compare against, the remote copy is returned even with a time as old
    // as 1.
    EXPECT_EQ(detached.mergeRemote(remote, 1), remote);
}

TEST_F(NotifyStoresTest, AFailedSaveIsRecordedAndTheRingTrimmed) {
    // More than the limit of 200 on purpose. The failed save adds one more, 206 in all, and the
    // trim must drop the oldest and keep the new event, which failures() then finds.
    fillDiagnostics(205);
    failWritesTo("notify_pref");
    NotifyPrefStore store(db, clock);
    NotifyPreferences p;
    p.fileAlerts = false;
    EXPECT_FALSE(store.save(p));
    EXPECT_EQ(failures("notify_pref"), 1);
    EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM diag_event"), 200);
    // Memory keeps the value while the database holds none.
    EXPECT_FALSE(store.load().fileAlerts);

    failWritesTo("notify_rule");
    NotifyRuleStore rules(db, clock);
    // The rule store reports a refused write in the same way, by returning false and recording an
    // event under its own table name.
    EXPECT_FALSE(rules.upsert(NotifyRule{NotifyRuleScope::machine, "m1", "", "", NotifyRuleMode::none}));
    EXPECT_EQ(failures("notify_rule"), 1);
}

TEST_F(NotifyStoresTest, RuleWritesStampsDeadlinesAndMerges) {
    NotifyRuleStore store(db, clock);
    const NotifyRuleKey key{NotifyRuleScope::machine, "m1", "", ""};
    // Stamped 50 ms ahead of the clock, and upsert keeps that later stamp.
    NotifyRule later{NotifyRuleScope::machine, "m1",  "",       "",
                     NotifyRuleMode::none,     false, now + 50, now + 500};
    ASSERT_TRUE(store.upsert(later));
    EXPECT_EQ(store.rule(key)->updatedMs, now + 50);
    store.markAllUploaded();
    NotifyRule older = later;
    // Far in the past, so upsert raises the stamp to now. That is still below the now + 50 already
    // stored, yet the write goes through: a local write is not compared with the existing row.
    older.updatedMs = 1;
    // Clearing the deadline must reach the row, so a timed mute can be turned into one without an
    // end.
    older.mutedUntilMs.reset();
    ASSERT_TRUE(store.upsert(older));
    auto stored = store.rule(key);
    EXPECT_EQ(stored->updatedMs, now);
    EXPECT_FALSE(stored->mutedUntilMs);
    EXPECT_TRUE(stored->dirty);
    // Removing a rule that does not exist counts as success; false is not used to say that nothing
    // was found.
    EXPECT_TRUE(store.remove({NotifyRuleScope::agent, "nobody", "x", ""}));

    // A remote copy as old as a dirty local row loses; one a millisecond newer wins and is clean.
    NotifyRule remote = *stored;
    // The copy keeps the stored stamp, so the first merge is a tie and the second, one millisecond
    // later, is not.
    remote.mode = NotifyRuleMode::all;
    remote.mutedUntilMs = now + 9;
    store.mergeRemote({remote});
    EXPECT_EQ(store.rule(key)->mode, NotifyRuleMode::none);
    remote.updatedMs += 1;
    auto all = store.mergeRemote({remote});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].mode, NotifyRuleMode::all);
    EXPECT_EQ(all[0].mutedUntilMs, now + 9);
    EXPECT_FALSE(all[0].dirty);
    // The deadline is exclusive: at now + 8 the rule is live, and at now + 9 it has ended.
    EXPECT_TRUE(store.liveRules(now + 8).size() == 1 && store.liveRules(now + 9).empty());

    // Guards the speed of the lookup: the query plan must name the primary key, so a change that
    // makes it scan the table fails here.
    auto plan = NotifyRuleStore::explainLookup(fixture.db);
    ASSERT_FALSE(plan.empty());
    EXPECT_NE(plan[0].find("PRIMARY KEY"), std::string::npos) << plan[0];
}

TEST_F(NotifyStoresTest, AnUnreadableRowHidesOnlyItself) {
    NotifyRuleStore store(db, clock);
    ASSERT_TRUE(store.upsert(NotifyRule{NotifyRuleScope::machine, "m1", "", "", NotifyRuleMode::none}));
    ASSERT_TRUE(store.upsert(NotifyRule{NotifyRuleScope::machine, "m2", "", "", NotifyRuleMode::all}));
    // SQLite keeps text that is not a number as text even in an integer column, so the row exists
    // but its deadline cannot be read as one.
    fixture.db.execute("UPDATE notify_rule SET muted_until_ms = 'soon' WHERE machine_id = 'm2'");
    auto rules = store.all();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].machineID, "m1");
    // The mute of m1 still applies, and a document built from the rows still carries it.
    EXPECT_EQ(store.resolve(NotifyEventKind::done, {std::nullopt, "m1", std::nullopt}).mode,
              NotifyRuleMode::none);
    EXPECT_EQ(store.legacyRules({}, std::nullopt).machines.count("m1"), 1u);
}

TEST_F(NotifyStoresTest, SessionsFindTheirConversation) {
    fixture.conversation("c1", "m1", "claude", "s-primary");
    fixture.conversation("c2", "m1", "claude");
    // One value is used for two aliases that lead to different conversations. The session alias
    // must win, though the tag is inserted first.
    fixture.db.execute(
        "INSERT INTO conversation_alias (kind, value, conversation_id, created_ms, source) VALUES "
        "('tag', 'both', 'c2', 1, 'mac_mirror'), ('session', 'both', 'c1', 1, 'mac_mirror')");
    NotifyRuleStore store(db, clock);
    EXPECT_EQ(store.resolveConversationID("both"), "c1");
    // A conversation's own id resolves to itself, with no alias needed.
    EXPECT_EQ(store.resolveConversationID("c2"), "c2");
    EXPECT_EQ(store.resolveConversationID("nothing"), std::nullopt);

    ASSERT_TRUE(store.upsert(NotifyRule{NotifyRuleScope::conversation, "", "", "c1", NotifyRuleMode::none}));
    ASSERT_TRUE(
        store.upsert(NotifyRule{NotifyRuleScope::machine, "m1", "", "", NotifyRuleMode::approvalOnly}));
    // "both" leads to c1 through its alias, so the conversation rule is found before the machine
    // rule.
    auto muted = store.decision(NotifyPreferences{}, NotifyEventKind::done, "both", "m1", std::nullopt);
    EXPECT_EQ(muted.scope, NotifyRuleScope::conversation);
    // A session that resolves to nothing is no error. The lookup goes on to the machine rule,
    // whose approvalOnly mode refuses a done event.
    auto unknown = store.decision(NotifyPreferences{}, NotifyEventKind::done, "nothing", "m1", std::nullopt);
    EXPECT_EQ(unknown.scope, NotifyRuleScope::machine);
    EXPECT_FALSE(unknown.allowed);
}

TEST_F(NotifyStoresTest, LegacyImportIsIdempotentAndWaitsForConversations) {
    kit::NotifyRules doc;
    doc.machines["m1"] = kit::NotifyMode::off;
    doc.agents["m1"]["Claude"] = kit::NotifyMode::approvalOnly;
    doc.sessions["s1"] = kit::NotifyMode::all;
    doc.mutedUntil = kit::NotifyMutedUntil{};
    doc.mutedUntil->machines["m1"] = 777;
    NotifyRuleStore store(db, clock);
    // The marks live with the caller, not in the store: the import asks isApplied before an entry
    // and calls didApply once it is dealt with. That is what makes a repeated run harmless.
    std::set<std::string> applied;
    auto isApplied = [&](const std::string& m) { return applied.count(m) > 0; };
    auto didApply = [&](const std::string& m) { applied.insert(m); };
    auto lookup = [&](const std::string& s) { return store.resolveConversationID(s); };

    // Two of three entries are taken. The session s1 has no conversation yet, so it is neither
    // written nor marked, and a later run can still pick it up. The true here makes the new rows
    // dirty; the later runs pass false and get clean ones.
    EXPECT_EQ(store.importLegacy(doc, 5, true, isApplied, didApply, lookup), 2);
    EXPECT_EQ(applied, (std::set<std::string>{"rule:machine:m1", "rule:agent:m1:Claude"}));
    auto machine = store.rule({NotifyRuleScope::machine, "m1", "", ""});
    EXPECT_EQ(machine->mode, NotifyRuleMode::none);
    EXPECT_EQ(machine->mutedUntilMs, 777);
    EXPECT_TRUE(machine->dirty);
    EXPECT_EQ(store.rule({NotifyRuleScope::agent, "m1", "Claude", ""})->agentID, "Claude");

    // Once the session's conversation exists, the next run takes only the session entry.
    fixture.conversation("c1", "m1", "claude", "s1");
    fixture.db.execute(
        "INSERT INTO conversation_alias (kind, value, conversation_id, created_ms, source) VALUES "
        "('session', 's1', 'c1', 1, 'mac_mirror')");
    EXPECT_EQ(store.importLegacy(doc, 5, false, isApplied, didApply, lookup), 1);
    EXPECT_FALSE(store.rule({NotifyRuleScope::conversation, "", "", "c1"})->dirty);
    // All three entries are marked by now, so the same document adds nothing.
    EXPECT_EQ(store.importLegacy(doc, 5, false, isApplied, didApply, lookup), 0);

    // An existing row of a key is never changed, yet the entry counts as applied.
    applied.clear();
    // With the marks gone, the existing rows alone prevent a second write: none is added, but all
    // three entries are marked again.
    EXPECT_EQ(store.importLegacy(doc, 5, false, isApplied, didApply, lookup), 0);
    EXPECT_EQ(applied.size(), 3u);

    // Built back: the conversation under its primary session, modes mapped, a rule without a
    // deadline clears a given one.
    kit::NotifyMutedUntil given;
    // A deadline for an agent whose row has none. The row is the authority, so the built document
    // must not carry 42 over.
    given.agents["m1"]["Claude"] = 42;
    auto built = store.legacyRules({{"s9", kit::NotifyIndexEntry{"m1", "claude"}}}, given);
    EXPECT_EQ(built.machines.at("m1"), kit::NotifyMode::off);
    EXPECT_EQ(built.sessions.at("s1"), kit::NotifyMode::all);
    EXPECT_EQ(built.index.count("s9"), 1u);
    ASSERT_TRUE(built.mutedUntil);
    EXPECT_EQ(built.mutedUntil->machine("m1"), 777);
    EXPECT_EQ(built.mutedUntil->agent("m1", "Claude"), std::nullopt);
    auto json = zentrova::platform::json::parse(store.legacyJSONData({}, std::nullopt));
    // The mode called off in the document type is written as "none" in its JSON text.
    EXPECT_EQ(json["machines"]["m1"], "none");

    NotifyRuleStore detached(std::shared_ptr<zentrova::db::KXDB>{}, clock);
    // Without a database the import throws rather than returning 0, so a caller cannot take it for
    // a run that had nothing to do.
    EXPECT_THROW(detached.importLegacy(doc, 5, true, isApplied, didApply), NotifyRuleStoreFailure);
    EXPECT_FALSE(detached.legacyRules({}, std::nullopt).mutedUntil);
}

TEST(NotifyMuteDurationTest, DeadlinesFollowTheCalendar) {
    using namespace std::chrono;
    zentrova::domain::AppCalendar shanghai{"gregorian", "Asia/Shanghai"};
    // 2026-12-19 23:30 in Shanghai is 15:30 UTC.
    const auto at = sys_days{2026y / 12 / 19} + 15h + 30min;
    const auto ms = [](auto t) { return duration_cast<milliseconds>(t.time_since_epoch()).count(); };
    EXPECT_EQ(notifyMuteExpiry(NotifyMuteDuration::oneHour, at, shanghai), ms(at + 1h));
    // A mute for today ends at the next local midnight, 30 minutes away, and not 24 hours from
    // now.
    EXPECT_EQ(notifyMuteExpiry(NotifyMuteDuration::today, at, shanghai), ms(at + 30min));
    // Ends at the midnight that closes the next day: 30 minutes to the first midnight plus a full
    // day of 24 hours.
    EXPECT_EQ(notifyMuteExpiry(NotifyMuteDuration::tomorrow, at, shanghai), ms(at + 30min + 24h));
    EXPECT_EQ(notifyMuteExpiry(NotifyMuteDuration::forever, at, shanghai), std::nullopt);
    // New York, 2026-03-07 23:30 EST: the next day has 23 hours.
    zentrova::domain::AppCalendar newYork{"gregorian", "America/New_York"};
    // 23:30 EST on 7 March is 04:30 UTC on 8 March, which is why the UTC date is a day ahead.
    const auto evening = sys_days{2026y / 3 / 8} + 4h + 30min;
    // Adding a fixed 24 hours would overshoot by one hour. The clocks go forward on 8 March, so
    // the closing midnight is 04:00 UTC on 9 March, 23.5 hours after the start.
    EXPECT_EQ(notifyMuteExpiry(NotifyMuteDuration::tomorrow, evening, newYork), ms(evening + 30min + 23h));
    EXPECT_FALSE(notifyMuteDurationTitle(NotifyMuteDuration::today).empty());
}

} // namespace
