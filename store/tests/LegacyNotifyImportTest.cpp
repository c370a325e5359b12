/*
 * Checks how notification rules and preferences move from a key-value defaults store into the
 * notify_rule and notify_pref tables. The tests put JSON into in-memory defaults, mostly call the
 * import through the fixture's run(), and then compare the outcome, the report, the rows and the
 * keys left behind. A session rule can be stored once an alias leads from its session to a
 * conversation; until then the run is deferred and its source keys stay. Progress marks in the
 * database carry over from one run to the next, so several tests run the import twice on one
 * fixture.
 */
#include "store/Import/LegacyNotifyImport.hpp"

#include "ImportTestSupport.hpp"
#include "StoreDatabase.hpp"
#include "db/Repositories/NTRepository.hpp"
#include "domain/Localization/AppCalendar.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using platform::DefaultsValue;
using store::LegacyImport;
using store::LegacyNotifyImport;

namespace {

// Gives the text as raw bytes, because the kind of the stored value matters: the same rules set as
// a string are reported as undecodable.
DefaultsValue::Data dataOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// Holds four rules: one for the machine, one for an agent on it and two for sessions. The
// mutedUntil entry for m1 is no fifth rule; its 9000 ends up in the machine's row.
constexpr std::string_view legacyRules =
    R"({"v":1,"machines":{"m1":"none"},"agents":{"m1":{"claude":"approvalOnly"}},)"
    R"("sessions":{"s-known":"none","s-later":"all"},"index":{},)"
    R"("mutedUntil":{"machines":{"m1":9000},"agents":{},"sessions":{}}})";

// Every instance brings its own database and defaults, so nothing leaks between cases. The backups
// path can use dir because the base class is initialised before the members.
struct NotifyImportFixture : store::fixtures::StoreDatabase {
    store::fixtures::SteppingClock clock;
    platform::InMemoryDefaultsStore defaults;
    std::filesystem::path backups = dir / "backups";

    // Repeated calls work on the same database and defaults, so a second call meets whatever the
    // first one left.
    std::pair<LegacyImport::Outcome, LegacyNotifyImport::Report> run(bool afterFullListSync = false,
                                                                     const std::string& launch = "launch-1") {
        return LegacyNotifyImport::run(db, defaults, backups, afterFullListSync, launch, clock.clock());
    }
    /// A conversation that knows the session through a session alias.
    void conversationOf(const std::string& sessionID, const std::string& conversationID) {
        conversation(conversationID, "m1", "claude");
        // The alias maps the session ID to the conversation, which is how a rule keyed by session
        // becomes a row with scope 'conversation'.
        db.execute("INSERT INTO conversation_alias (kind, value, conversation_id, source, created_ms)"
                   " VALUES ('session', ?, ?, 'server', 1)",
                   {db::SQLiteValue(sessionID), db::SQLiteValue(conversationID)});
    }
    // The condition is pasted into the SQL as it is; the default "1" is true for each row and so
    // counts the whole table.
    std::int64_t rulesStored(const std::string& where = "1") {
        return count("SELECT COUNT(*) FROM notify_rule WHERE " + where);
    }
};

} // namespace

TEST(LegacyNotifyImportTest, NothingStoredImportsNothing) {
    NotifyImportFixture fx;
    const auto [outcome, report] = fx.run();
    EXPECT_EQ(outcome, LegacyImport::Outcome::nothingToImport());
    EXPECT_EQ(report, (LegacyNotifyImport::Report{}));
    EXPECT_EQ(fx.rulesStored(), 0);
}

// The first run knows only s-known and stores three of four rules. The second run, after s-later
// has its conversation, adds the missing one and clears the keys.
TEST(LegacyNotifyImportTest, SessionRulesWaitForTheirConversationAndAreStoredOnce) {
    NotifyImportFixture fx;
    fx.conversationOf("s-known", "c-known");
    fx.defaults.set(LegacyNotifyImport::rulesKey, dataOf(legacyRules));
    fx.defaults.set(LegacyNotifyImport::dirtyKey, true);
    fx.defaults.set(LegacyNotifyImport::settingsKey, dataOf("{}"));

    const auto [first, firstReport] = fx.run();
    EXPECT_EQ(first, LegacyImport::Outcome::deferred(1));
    // The count covers the rules read, including the unresolved one, so it is 4 here although
    // three rows are stored, and 4 again in the second run.
    EXPECT_EQ(firstReport.rules, 4);
    EXPECT_EQ(firstReport.unresolvedSessionRules, std::vector<std::string>{"s-later"});
    EXPECT_EQ(fx.rulesStored(), 3);
    // Mode, mute time and dirty flag come from separate places in the defaults but must meet in a
    // single row.
    EXPECT_EQ(fx.rulesStored("scope = 'machine' AND machine_id = 'm1' AND mode = 'none' AND dirty = 1"
                             " AND muted_until_ms = 9000"),
              1);
    EXPECT_EQ(fx.rulesStored("scope = 'conversation' AND conversation_id = 'c-known'"), 1);
    // Removing the key after a deferred run would lose the rule for s-later before its
    // conversation arrives.
    EXPECT_TRUE(fx.defaults.hasValue(LegacyNotifyImport::rulesKey));

    // The session's conversation arrives with a later sync.
    fx.conversationOf("s-later", "c-later");
    const auto [second, secondReport] = fx.run(true);
    EXPECT_EQ(second, LegacyImport::Outcome::imported({std::string(LegacyNotifyImport::dirtyKey),
                                                       std::string(LegacyNotifyImport::rulesKey)}));
    EXPECT_EQ(secondReport.rules, 4);
    EXPECT_TRUE(secondReport.unresolvedSessionRules.empty());
    // Four rows and not seven: the three rules stored by the first run are not inserted again.
    EXPECT_EQ(fx.rulesStored(), 4);
    EXPECT_FALSE(fx.defaults.hasValue(LegacyNotifyImport::rulesKey));
    EXPECT_FALSE(fx.defaults.hasValue(LegacyNotifyImport::dirtyKey));
    EXPECT_TRUE(fx.defaults.hasValue(LegacyNotifyImport::settingsKey));
}

TEST(LegacyNotifyImportTest, UnreadableValuesAreReportedAndTheRestGoesOn) {
    // A wrong kind is treated differently for the two keys: rules held as text are listed as
    // undecodable, while settings held as text are passed over without an entry. In the first case
    // the readable settings are still imported beside the bad rules.
    const struct {
        const char* what;
        std::optional<DefaultsValue> rules;
        std::optional<DefaultsValue> settings;
        std::vector<std::string> undecodable;
        bool preferences;
    } cases[] = {
        {"rules as text",
         DefaultsValue(std::string(legacyRules)),
         DefaultsValue(dataOf("{}")),
         {"zentrova.notifyRules.v1"},
         true},
        {"rules not a document",
         DefaultsValue(dataOf("[1]")),
         std::nullopt,
         {"zentrova.notifyRules.v1"},
         false},
        {"settings an array",
         std::nullopt,
         DefaultsValue(dataOf("[]")),
         {"zentrova.notificationSettings"},
         false},
        {"settings not json",
         std::nullopt,
         DefaultsValue(dataOf("{")),
         {"zentrova.notificationSettings"},
         false},
        {"settings as text", std::nullopt, DefaultsValue("{}"), {}, false},
    };
    for (const auto& c : cases) {
        NotifyImportFixture fx;
        if (c.rules)
            fx.defaults.set(LegacyNotifyImport::rulesKey, *c.rules);
        if (c.settings)
            fx.defaults.set(LegacyNotifyImport::settingsKey, *c.settings);
        const auto [outcome, report] = fx.run();
        EXPECT_EQ(outcome.kind, LegacyImport::Outcome::Kind::imported) << c.what;
        EXPECT_EQ(report.rules, 0) << c.what;
        EXPECT_EQ(report.undecodable, c.undecodable) << c.what;
        EXPECT_EQ(report.preferencesImported, c.preferences) << c.what;
        // The "prefs" mark is set just when preferences were imported, so unreadable settings do
        // not count as done.
        EXPECT_EQ(LegacyImport::hasProgress("notify", "prefs", fx.db), c.preferences) << c.what;
        EXPECT_EQ(fx.rulesStored(), 0) << c.what;
    }
}

TEST(LegacyNotifyImportTest, PreferencesFillTheDefaultsAndAreClampedOnlyInTheRow) {
    NotifyImportFixture fx;
    fx.defaults.set(
        LegacyNotifyImport::settingsKey,
        dataOf(R"({"approvalAlerts":0,"fileAlerts":false,"idleAlerts":2,"subagentDoneAlerts":true,)"
               R"("idleAlertMinutes":2.9,"quietHoursStartHour":30,"quietHoursEndHour":true,)"
               R"("quietHoursEnabled":"yes","quietHoursTimeZoneIdentifier":"","marketingEnabled":1})"));

    // This conversion cuts 2.9 to 2 but leaves the hour 30 alone; limits are applied later, when
    // the row is written. Settings absent from the JSON keep their defaults.
    const auto prefs = LegacyNotifyImport::preferences(
        platform::json::parse(R"({"approvalAlerts":0,"idleAlertMinutes":2.9,"quietHoursStartHour":30,)"
                              R"("quietHoursTimeZoneIdentifier":"Asia/Shanghai"})"));
    auto expected = store::NotifyPreferences::defaults(domain::AppCalendar::current().timeZoneID);
    expected.approvalAlerts = false;
    expected.idleAlertMinutes = 2;
    expected.quietHoursStartHour = 30;
    expected.quietHoursTimeZone = "Asia/Shanghai";
    EXPECT_EQ(prefs, expected);

    const auto [outcome, report] = fx.run();
    // The list of removed keys is empty because the settings key stays in the defaults after its
    // import.
    EXPECT_EQ(outcome, LegacyImport::Outcome::imported({}));
    EXPECT_TRUE(report.preferencesImported);
    const auto row = fx.db.nt().notifyPref();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->approvalAlerts, 0);
    EXPECT_EQ(row->fileAlerts, 0);
    // The number 2 reads as true. The default is false, as the differing case of the next test
    // shows, so this value must come from the JSON.
    EXPECT_TRUE(row->idleAlerts);
    EXPECT_TRUE(row->subagentDoneAlerts);
    // 2.9 is cut to 2 and then raised to the lower limit 5. Likewise the start hour 30 is lowered
    // to 23, while the end hour given as true becomes 1.
    EXPECT_EQ(row->idleAlertMinutes, 5);
    EXPECT_EQ(row->quietHoursStartHour, 23);
    EXPECT_EQ(row->quietHoursEndHour, 1);
    EXPECT_EQ(row->quietHoursEnabled, 0);
    EXPECT_EQ(row->marketingEnabled, 1);
    EXPECT_EQ(row->quietHoursTz, domain::AppCalendar::current().timeZoneID);
    EXPECT_EQ(row->rev, 0);
    EXPECT_FALSE(row->dirty);
    EXPECT_TRUE(fx.defaults.hasValue(LegacyNotifyImport::settingsKey));
}

TEST(LegacyNotifyImportTest, StoredPreferencesAreComparedOnceAndNeverChanged) {
    for (const bool equal : {true, false}) {
        NotifyImportFixture fx;
        db::NotifyPref stored;
        auto prefs = store::NotifyPreferences::defaults("Europe/Berlin");
        prefs.copy(stored);
        // These values differ from a fresh import, which has rev 0, so the later comparison with
        // the whole row would reveal a rewrite.
        stored.singleton = 1;
        stored.rev = 4;
        stored.updatedMs = 77;
        fx.db.nt().saveNotifyPref(stored);
        // With only the time zone given, the other settings fall back to defaults and match the
        // stored row. Adding idleAlerts creates exactly one difference.
        fx.defaults.set(
            LegacyNotifyImport::settingsKey,
            dataOf(equal ? R"({"quietHoursTimeZoneIdentifier":"Europe/Berlin"})"
                         : R"({"quietHoursTimeZoneIdentifier":"Europe/Berlin","idleAlerts":true})"));
        // Rules that stay unresolved keep the step open for a second run.
        fx.defaults.set(LegacyNotifyImport::rulesKey, dataOf(R"({"sessions":{"s-unknown":"none"}})"));

        EXPECT_FALSE(fx.run().second.preferencesImported);
        // Either result leaves its own mark, and only equality allows the columns to be stripped.
        EXPECT_EQ(LegacyImport::hasProgress("notify", "prefs", fx.db), equal);
        EXPECT_EQ(LegacyImport::hasProgress("notify", "prefs-differs", fx.db), !equal);
        EXPECT_EQ(LegacyNotifyImport::columnsMayBeStripped(fx.db), equal);
        EXPECT_EQ(*fx.db.nt().notifyPref(), stored);

        // With the row gone, a second look at the settings would import them and create it anew.
        // That it stays absent proves both marks end the comparison.
        fx.db.execute("DELETE FROM notify_pref");
        fx.run();
        EXPECT_EQ(fx.db.nt().notifyPref(), std::nullopt) << "compared again";
    }
}
