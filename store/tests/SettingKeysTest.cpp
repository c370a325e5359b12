/*
 * Pins the list of typed setting keys to the registry that seeds the database. The tests walk the
 * whole list for order, uniqueness and matching metadata, then compare typed defaults with the
 * default JSON, the seed rows with the list, and a fresh database with both. Exact counts and
 * texts are written out, so adding or changing a key means updating the numbers here as well. The
 * last test reopens a database to show that outdated seed rows are replaced.
 */
#include "store/Settings/SettingKeys.hpp"

#include "db/Seeds/SettingRegistrySeed.hpp"
#include "store/tests/SettingsTestSupport.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace zentrova::store;
using namespace zentrova;
namespace Keys = SettingKeys;
namespace support = zentrova::store::testing;
using JSON = SettingJSONValue;

TEST(SettingKeysTest, AllListsEveryKeyOnceInAscendingCodeOrder) {
    const auto& all = Keys::all();
    // There are 124 keys although the last id is S-132, so ids have gaps and cannot be used as
    // positions in the list.
    ASSERT_EQ(all.size(), 124u);
    EXPECT_EQ(all.front()->key(), "notify.approval_alerts");
    EXPECT_EQ(all.front()->metadata().id, "S-001");
    EXPECT_EQ(all.back()->key(), "usage.show_cost");
    EXPECT_EQ(all.back()->surface(), db::SettingSurface::mac);
    EXPECT_EQ(all.back()->metadata().id, "S-132");
    std::set<std::pair<db::SettingSurface, std::string>> pairs;
    std::set<std::string> texts;
    int hidden = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& key = *all[i];
        if (i > 0) {
            // Compares ids as text, which works because the numbers are zero-padded: S-009 sorts
            // before S-010. Being strict, it also rules out a repeated id.
            EXPECT_LT(all[i - 1]->metadata().id, key.metadata().id);
        }
        EXPECT_EQ(key.surface(), key.metadata().surface) << key.key();
        // A key is identified by its surface and text together; the text alone may appear on two
        // surfaces.
        EXPECT_TRUE(pairs.insert({key.surface(), key.key()}).second) << key.key();
        texts.insert(key.key());
        EXPECT_TRUE(key.metadata().backingRef && key.metadata().legacyKey) << key.key();
        bool unlisted = !key.metadata().uiVisible;
        bool externalOrDerived = key.metadata().backedBy == db::SettingDefBackedBy::external ||
                                 key.metadata().backedBy == db::SettingDefBackedBy::derived;
        // Checked in both directions: a key is hidden from the UI exactly when its value is
        // external or derived.
        EXPECT_EQ(unlisted, externalOrDerived) << key.key();
        hidden += unlisted ? 1 : 0;
        // A key with a placeholder, such as usage.agent_enabled.<agent_id>, must carry a pattern,
        // and no other key may.
        EXPECT_EQ(key.metadata().pattern.has_value(), key.key().find('<') != std::string::npos) << key.key();
    }
    EXPECT_EQ(hidden, 8);
    EXPECT_EQ(texts.size(), 124u - 5u); // five text keys live on two surfaces
}

TEST(SettingKeysTest, TypedDefaultsAgreeWithTheirDefaultJSON) {
    // The six rows whose default JSON is a note carry their typed default separately.
    const std::set<std::string> notes = {"notify.quiet_hours_tz",
                                         "new_task.default_agent_id",
                                         "terminal_mirror.enabled",
                                         "terminal_mirror.codex_window_days",
                                         "server.url",
                                         "server.webapp_url"};
    int noteRows = 0;
    for (const auto& key : Keys::all()) {
        const auto& m = key->metadata();
        // Matching is by text alone, so a listed key that appeared on two surfaces would be
        // counted twice and break the total of six below.
        if (notes.count(key->key())) {
            ++noteRows;
            auto note = JSON::tryParse(m.registryDefaultJSON);
            // A note is still valid JSON, a string, but it is prose for readers and says nothing
            // about the typed default.
            ASSERT_TRUE(note && note->stringValue()) << key->key();
            continue;
        }
        // Compares serialized text, so a difference in spacing or number format fails even when
        // the values are equal.
        EXPECT_EQ(key->defaultSettingValue().jsonString(), m.registryDefaultJSON) << key->key();
    }
    // Catches a name in the set that no longer matches a key, which the loop alone would pass
    // over.
    EXPECT_EQ(noteRows, 6);

    EXPECT_EQ(Keys::Phone::notifyQuietHoursTz().defaultValue(), "UTC");
    EXPECT_EQ(Keys::Phone::notifyQuietHoursTz().metadata().registryDefaultJSON, "\"UTC→导入时取设备时区\"");
    EXPECT_EQ(Keys::Mac::terminalMirrorCodexWindowDays().defaultValue(), 30);
    EXPECT_FALSE(Keys::Mac::terminalMirrorEnabled().defaultValue().has_value());
    EXPECT_FALSE(Keys::CLI::serverUrl().defaultValue().has_value());
    EXPECT_EQ(Keys::CLI::serverUrl().metadata().registryDefaultJSON, "\"ServerEndpoints 常量\"");

    // JSON defaults: three rows hold a JSON string, not an object.
    EXPECT_EQ(Keys::Phone::homeScope().defaultValue(), JSON("{\"mode\":\"auto\"}"));
    EXPECT_EQ(Keys::Phone::homeNewTaskButton().defaultValue(),
              JSON("{\"edge\":\"trailing\",\"yFraction\":1}"));
    EXPECT_EQ(Keys::Watch::voiceTarget().defaultValue(), JSON("{\"mode\":\"recent\"}"));
    EXPECT_EQ(Keys::Phone::notifyRules().defaultValue(), JSON(JSON::Array{}));
    EXPECT_EQ(Keys::Phone::newTaskAgentDefaults().defaultValue(), JSON(JSON::Object{}));
    // An absent default has three matching forms: an empty optional, the JSON text null, and a
    // default-built SettingValue.
    EXPECT_FALSE(Keys::Phone::newTaskLastSelection().defaultValue().has_value());
    EXPECT_EQ(Keys::Phone::newTaskLastSelection().metadata().registryDefaultJSON, "null");
    EXPECT_EQ(Keys::Phone::newTaskLastSelection().defaultSettingValue(), SettingValue());

    EXPECT_EQ(Keys::Phone::notifyQuietHoursStartHour().defaultValue(), 22);
    EXPECT_EQ(Keys::Phone::cacheDetailMaxMb().defaultValue(), 500);
    // The same setting has another default and another notation on each surface, so one cannot be
    // copied to the other.
    EXPECT_EQ(Keys::Watch::voiceLanguage().defaultValue(), "chinese");
    EXPECT_EQ(Keys::Phone::voiceLanguage().defaultValue(), "zh-CN");
    EXPECT_EQ(Keys::Shared::approvalAlwaysAllowScope().metadata().scope, db::SettingScope::account);
    EXPECT_EQ(Keys::Shared::uiLargeText().metadata().scope, db::SettingScope::device);
    EXPECT_EQ(Keys::Phone::usageAlertsBudgets().metadata().requiresModule, "quota");
}

TEST(SettingKeysTest, TemplateBuildersMakeKeysOutsideTheList) {
    auto codex = Keys::Mac::usageAgentEnabled("codex");
    EXPECT_EQ(codex.key(), "usage.agent_enabled.codex");
    EXPECT_EQ(codex.surface(), db::SettingSurface::mac);
    EXPECT_TRUE(codex.defaultValue());
    // A built key keeps the id and pattern of its template row; only the key text is filled in.
    EXPECT_EQ(codex.metadata().id, "S-093");
    EXPECT_EQ(codex.metadata().pattern, "usage.agent_enabled.<agent_id>");
    // Building a key must not add it to the shared list, whose size and order other tests rely on.
    for (const auto& key : Keys::all())
        EXPECT_NE(key->key(), "usage.agent_enabled.codex");

    // An empty argument is accepted and leaves the bare prefix with its trailing dot.
    auto empty = Keys::Mac::permissionFingerprint("");
    EXPECT_EQ(empty.key(), "permission_fingerprint.");
    EXPECT_FALSE(empty.defaultValue().has_value());
    EXPECT_EQ(empty.metadata(), Keys::Mac::permissionFingerprintPattern().metadata());
    // The argument is used as it is.
    EXPECT_EQ(Keys::Mac::permissionFingerprint("<id>/x").key(), "permission_fingerprint.<id>/x");
}

TEST(SettingKeysTest, TheSeedIsTheRegistryFieldForFieldAndSoIsAFreshDatabase) {
    const auto& rows = db::SettingRegistrySeed::rows();
    const auto& all = Keys::all();
    ASSERT_EQ(rows.size(), all.size());
    // Keeps an absent value absent instead of turning it into an empty text, so the two are told
    // apart below.
    auto opt = [](const std::optional<std::string_view>& v) {
        return v ? std::optional<std::string>(*v) : std::nullopt;
    };
    // Rows and keys are paired by position, so the seed must have the same order as well as the
    // same contents.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& seed = rows[i];
        const auto& m = all[i]->metadata();
        SCOPED_TRACE(m.id);
        EXPECT_EQ(seed.surface, db::rawValue(all[i]->surface()));
        EXPECT_EQ(seed.key, all[i]->key());
        EXPECT_EQ(seed.scope, db::rawValue(m.scope));
        EXPECT_EQ(seed.valueType, db::rawValue(m.valueType));
        EXPECT_EQ(opt(seed.defaultJSON), m.registryDefaultJSON);
        // No seed row carries an enum list, and the database rows are checked for the same further
        // down.
        EXPECT_FALSE(seed.enumJSON);
        EXPECT_EQ(seed.backedBy, db::rawValue(m.backedBy));
        EXPECT_EQ(opt(seed.backingRef), m.backingRef);
        EXPECT_EQ(opt(seed.legacyKey), m.legacyKey);
        EXPECT_EQ(seed.groupKey, m.groupKey);
        EXPECT_EQ(seed.uiVisible, m.uiVisible ? 1 : 0);
        EXPECT_EQ(opt(seed.requiresModule), m.requiresModule);
    }
    // The registry's own texts, notes included.
    EXPECT_EQ(Keys::Phone::notifyRules().metadata().backingRef,
              "notify_rule.mode, notify_rule.muted_until_ms（行集合）");
    EXPECT_EQ(Keys::Phone::newTaskDefaultAgentId().metadata().legacyKey,
              "notificationSettings.defaultAgentID（旧默认 \"codex\"）");
    EXPECT_EQ(Keys::Mac::usageAlertBudgets().metadata().backingRef,
              "usage_budget（kind=quota_percent|daily_cost；scope=account|agent）+ usage_alert_event");
    EXPECT_EQ(Keys::Phone::usageAgentFilter().metadata().legacyKey,
              "usage.prefs.v1.agentFilter（USAGE-DESIGN §8.3）");

    // A newly created database, which shows that the seed really reaches the setting_def table.
    support::FailingDatabase database;
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM setting_def"), 124);
    for (const auto& key : all) {
        const auto& m = key->metadata();
        SCOPED_TRACE(m.id);
        // The lookup needs the surface too, as five key texts have two rows each.
        auto row = database.db->queryOne(
            "SELECT scope, value_type, default_json, enum_json, backed_by, backing_ref, legacy_key, "
            "group_key, "
            "ui_visible, requires_module FROM setting_def WHERE surface = ? AND key = ?",
            {std::string(db::rawValue(key->surface())), key->key()});
        // Stops here if the row is missing, because the lines below dereference it.
        ASSERT_TRUE(row);
        EXPECT_EQ(row->text("scope"), db::rawValue(m.scope));
        EXPECT_EQ(row->text("value_type"), db::rawValue(m.valueType));
        EXPECT_EQ(row->optionalText("default_json"), m.registryDefaultJSON);
        EXPECT_FALSE(row->optionalText("enum_json"));
        EXPECT_EQ(row->text("backed_by"), db::rawValue(m.backedBy));
        EXPECT_EQ(row->optionalText("backing_ref"), m.backingRef);
        EXPECT_EQ(row->optionalText("legacy_key"), m.legacyKey);
        EXPECT_EQ(row->text("group_key"), m.groupKey);
        EXPECT_EQ(row->optionalText("requires_module"), m.requiresModule);
        EXPECT_EQ(row->int64("ui_visible"), m.uiVisible ? 1 : 0);
    }
}

TEST(SettingKeysTest, OpeningRewritesSeedRowsWithEarlierTexts) {
    support::FailingDatabase database;
    // Imitates a row seeded with another text; the updated time of 5 serves as a marker to look
    // for later.
    database.db->execute("UPDATE setting_def SET default_json = '\"UTC; on import the device time zone\"', "
                         "updated_ms = 5 WHERE key = 'notify.quiet_hours_tz'");
    database.db->close();
    // Opening the file is what runs the seeding; no other call is made.
    db::KXDB reopened(database.dir / "kx.sqlite3", false, false);
    EXPECT_EQ(reopened.scalarText("SELECT default_json FROM setting_def WHERE key = 'notify.quiet_hours_tz'"),
              "\"UTC→导入时取设备时区\"");
    // No row keeps the marker, so the changed row was rewritten with its timestamp and not just
    // its default.
    EXPECT_EQ(reopened.scalarInt64("SELECT COUNT(*) FROM setting_def WHERE updated_ms = 5"), 0);
}
