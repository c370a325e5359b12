/*
 * Checks the model types against a migrated SQLite database. The first test compares each listed
 * model schema with what SQLite reports about its table. The next two send rows through
 * TableRepository, one to see values come back equal, the other to see the table constraints
 * refuse bad ones. The last needs no database: it builds rows in memory from a model's stored
 * values, swaps one column and decodes the result. Each database test creates its own
 * AccountDatabase, and within a test the order of writes matters, because later rows refer to
 * earlier ones.
 */
#include "db/Core/TableRepository.hpp"
#include "db/Models/AgentDef.hpp"
#include "db/Models/ApprovalRule.hpp"
#include "db/Models/Conversation.hpp"
#include "db/Models/ConversationAlias.hpp"
#include "db/Models/ConversationDetailCache.hpp"
#include "db/Models/ConversationPreview.hpp"
#include "db/Models/ConversationState.hpp"
#include "db/Models/Draft.hpp"
#include "db/Models/EntitySeen.hpp"
#include "db/Models/KVDoc.hpp"
#include "db/Models/Machine.hpp"
#include "db/Models/MachineAgent.hpp"
#include "db/Models/Message.hpp"
#include "db/Models/ModuleDef.hpp"
#include "db/Models/NotificationSeen.hpp"
#include "db/Models/NotifyPref.hpp"
#include "db/Models/NotifyRule.hpp"
#include "db/Models/ReadPosition.hpp"
#include "db/Models/Session.hpp"
#include "db/Models/Setting.hpp"
#include "db/Models/SettingDef.hpp"
#include "db/Models/SyncCursor.hpp"
#include "db/Models/Tombstone.hpp"
#include "db/Models/VisibilityOverride.hpp"
#include "db/Repositories/NTRepository.hpp"
#include "db/Repositories/USRepository.hpp"
#include "db/tests/AccountDatabase.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace zentrova::db;
using zentrova::db::testing::AccountDatabase;
using zentrova::db::testing::errorOf;
using zentrova::db::testing::sqliteCodeOf;

namespace {

// SQLite reports failed CHECK, UNIQUE, NOT NULL and foreign key rules under this one primary code,
// so a match proves that a row was refused but not by which rule.
constexpr int kxdbConstraint = 19; // SQLITE_CONSTRAINT

/// The models checked against the migrated schema; later table families add theirs here.
const std::vector<const KXDBTableSchema*>& modelTables() {
    // Built once, on the first call. The list keeps addresses, so each table() has to return a
    // reference to an object that outlives the call. The order of entries has no effect, since
    // each schema is checked by itself.
    static const std::vector<const KXDBTableSchema*> tables = {
        &AgentDef::table(),
        &Machine::table(),
        &MachineAgent::table(),
        &NotifyPref::table(),
        &NotifyRule::table(),
        &NotificationSeen::table(),
        &Setting::table(),
        &SettingDef::table(),
        &ModuleDef::table(),
        &EntitySeen::table(),
        &VisibilityOverride::table(),
        &Tombstone::table(),
        &KVDoc::table(),
        &SyncCursor::table(),
        &Conversation::table(),
        &Session::table(),
        &Message::table(),
        &ApprovalRule::table(),
        &ConversationAlias::table(),
        &ConversationDetailCache::table(),
        &ConversationPreview::table(),
        &ConversationState::table(),
        &Draft::table(),
        &ReadPosition::table(),
        &PriceModel::table(),
        &UsageAgentStatus::table(),
        &UsageBudget::table(),
        &UsageAlertEvent::table(),
        &UsageDay::table(),
        &UsageSession::table(),
        &UsageWindow::table(),
        &UsageWindowSample::table(),
        &UsageSourceConfig::table(),
    };
    return tables;
}

// Gives every column but one a value, so a column lost on the way to or from the database shows up
// as a difference. The values are positional and must follow the member order of Machine.
// mergedInto stays empty because it has to name a machine that is already stored; tests that need
// it set it themselves.
Machine fullMachine(const std::string& id) {
    return Machine{id,   "host", "nick", "linux",         "6.1",        "/home/u", "1.2", "3.4", 15,
                   true, true,   1000,   "{\"up\":true}", std::nullopt, 77,        1,     88};
}

} // namespace

// Reads the columns of each table through SQLite's own table description and compares them one by
// one, in order, with the schema the model declares: name, type, nullability, default, key and
// soft-delete column. A migration that changes a table therefore has to change its model too.
TEST(KXDBModelsTest, EveryModelDescribesItsMigratedTable) {
    AccountDatabase account;
    // Stops the test at once if the schema is at another version, because the exceptions listed
    // below hold for this one.
    ASSERT_EQ(account.db.schemaVersion(), 8);
    // Columns of the table that its model leaves out on purpose (their defaults stand).
    const std::map<std::string, std::set<std::string>> leftOut = {
        {"conversation_state", {"studio_hidden", "needs_user"}}};
    // The lookup below uses at(), which throws for a kind that has no entry here, so a new column
    // kind has to be added to this map.
    const std::map<KXDBColumnSchema::Kind, std::string> declared = {
        {KXDBColumnSchema::Kind::integer, "INTEGER"},
        {KXDBColumnSchema::Kind::real, "REAL"},
        {KXDBColumnSchema::Kind::text, "TEXT"},
        {KXDBColumnSchema::Kind::blob, "BLOB"}};
    for (const KXDBTableSchema* schema : modelTables()) {
        SCOPED_TRACE(schema->name);
        auto all =
            account.db.query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) "
                             "ORDER BY cid",
                             {schema->name});
        // Collects the columns the model has to describe. A column left out on purpose must have a
        // default, or an insert that does not name it could fail or leave it NULL unnoticed.
        // conversation_state, for example, has 20 columns, of which 18 remain for the comparison.
        std::vector<SQLiteRow> info;
        for (const SQLiteRow& row : all) {
            auto skip = leftOut.find(schema->name);
            if (skip != leftOut.end() && skip->second.count(row.text("name")))
                EXPECT_FALSE(row["dflt_value"].isNull()) << row.text("name");
            else
                info.push_back(row);
        }
        // Has to be an ASSERT: the loop below uses one index for both lists and would read past
        // the end of the shorter one. A failure here ends the whole test, so the tables after this
        // one go unchecked.
        ASSERT_EQ(info.size(), schema->columns.size());
        // Pairs of position within the key and column name. The position is kept because a key may
        // list its columns in another order than the table does.
        std::vector<std::pair<std::int64_t, std::string>> keys;
        for (std::size_t i = 0; i < info.size(); ++i) {
            const KXDBColumnSchema& column = schema->columns[i];
            SCOPED_TRACE(column.name);
            EXPECT_EQ(info[i].text("name"), column.name);
            EXPECT_EQ(info[i].text("type"), declared.at(column.kind));
            // SQLite numbers the columns of a primary key from 1 and gives 0 to the others, so any
            // positive value marks a key column.
            const bool key = info[i].int64("pk") > 0;
            // Key columns are never NULL, whatever the declaration says.
            EXPECT_EQ(column.nullable, !key && info[i].int64("notnull") == 0);
            EXPECT_EQ(column.hasDefault, !info[i]["dflt_value"].isNull());
            if (key)
                keys.emplace_back(info[i].int64("pk"), column.name);
        }
        // Sorting pairs compares the position first, which turns declaration order into key order
        // before the names are taken out.
        std::sort(keys.begin(), keys.end());
        std::vector<std::string> declaredKey;
        for (const auto& [position, name] : keys)
            declaredKey.push_back(name);
        if (declaredKey.empty()) {
            // notify_pref has no declared key: its UNIQUE singleton is the conflict target.
            EXPECT_EQ(schema->name, "notify_pref");
            // An upsert needs a unique index on its conflict target. This counts the unique
            // indexes of the table and expects exactly one, so there is no second one that a row
            // could collide with.
            EXPECT_EQ(
                account.count("SELECT COUNT(*) FROM pragma_index_list('notify_pref') WHERE \"unique\" = 1"),
                1);
            EXPECT_EQ(schema->primaryKey, (std::vector<std::string>{"singleton"}));
        } else {
            EXPECT_EQ(schema->primaryKey, declaredKey);
        }
        // Works out the expected soft-delete column from the table itself: deleted_ms wherever it
        // exists, deprecated_ms for the two definition tables, and nothing elsewhere. agent_def
        // has neither column, so its model must report no soft delete.
        std::optional<std::string> softDelete;
        if (schema->hasColumn("deleted_ms"))
            softDelete = "deleted_ms";
        else if (schema->name == "module_def" || schema->name == "setting_def")
            softDelete = "deprecated_ms";
        EXPECT_EQ(schema->softDeleteColumn, softDelete);
    }
}

// Stores each value, reads it back by its primary key and compares the whole object. Most models
// appear twice, once with the optional members filled and once with them empty, so that NULL is
// covered in both directions.
TEST(KXDBModelsTest, RowsRoundTripWithOptionalsPresentAndAbsent) {
    AccountDatabase account;
    KXDB& db = account.db;
    // One generic lambda serves every model, taking the repository type from its argument. The
    // ASSERT inside leaves only the lambda, so after one model fails the remaining ones are still
    // tried.
    auto roundTrip = [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        TableRepository<T> repository(db);
        repository.upsert(value);
        auto back = repository.get(repository.primaryKey(value));
        ASSERT_TRUE(back.has_value()) << T::table().name;
        EXPECT_EQ(*back, value) << T::table().name;
    };

    roundTrip(AgentDef{"zed", "Zed", "Z", "Maker", AgentDefKind::customAcp, "zed.png", "[\"z\"]", false,
                       ">=1", "partial", "{\"resume\":true}", 5, AgentDefSource::opsBundle, 9});
    roundTrip(AgentDef{"yak", "Yak", std::nullopt, std::nullopt, AgentDefKind::acp, std::nullopt, "[]", true,
                       std::nullopt, "full", "{}", 100, AgentDefSource::builtin, 1});
    // m1 has to be stored before the rows that name it: m3 is merged into it, and both
    // machine_agent rows belong to it. Foreign keys would refuse them otherwise.
    roundTrip(fullMachine("m1"));
    roundTrip(Machine{"m2"});
    Machine merged = fullMachine("m3");
    merged.mergedInto = "m1";
    roundTrip(merged);
    roundTrip(MachineAgent{"m1", "claude", true, "2.0", MachineAgentReadiness::needsLogin,
                           MachineAgentAuthState::notLoggedIn, MachineAgentSupportLevel::unknown, "{}",
                           "[\"x\"]", 5, 60});
    roundTrip(MachineAgent{"m1", "codex", false, std::nullopt, MachineAgentReadiness::unknown,
                           MachineAgentAuthState::unknown, std::nullopt, std::nullopt, std::nullopt, 6,
                           std::nullopt});
    NotifyPref pref = NTRepository::defaultPref();
    pref.approvalAlerts = 2; // unchecked switches keep whatever integer they hold
    pref.dirty = true;
    roundTrip(pref);
    roundTrip(
        NotifyRule{NotifyRuleScope::agent, "m1", "claude", "", NotifyRuleMode::approvalOnly, true, 3, 500});
    // No conversation c1 exists in this test, yet the rule is expected to be stored, so a rule may
    // name a conversation the database does not hold.
    roundTrip(NotifyRule{NotifyRuleScope::conversation, "", "", "c1", NotifyRuleMode::none, false, 4});
    roundTrip(NotificationSeen{"n1", 10, 11});
    roundTrip(
        Setting{SettingSurface::shared, "a.b", SettingScope::account, "\"x\"", 1, 2, 3, 4, 5, 6, "dev"});
    roundTrip(Setting{SettingSurface::phone, "a.b", SettingScope::device, "true", 1, 2, std::nullopt, 4, 0});
    roundTrip(SettingDef{SettingSurface::mac, "k", SettingScope::device, SettingDefValueType::enumeration,
                         "\"a\"", "[\"a\",\"b\"]", SettingDefBackedBy::table, "notify_pref.file_alerts",
                         "legacy", "display", false, "usage", 7, 8, 1});
    roundTrip(SettingDef{SettingSurface::cli, "k", SettingScope::account, SettingDefValueType::json,
                         std::nullopt, std::nullopt, SettingDefBackedBy::setting, std::nullopt, std::nullopt,
                         "system", true, std::nullopt, std::nullopt, 8, 1});
    roundTrip(ModuleDef{"mod", "P+M", ModuleDefKind::section, true, 3, 4, 5, 1});
    roundTrip(ModuleDef{"mod2", "M", ModuleDefKind::entry, false, 100, std::nullopt, 5, 1});
    roundTrip(EntitySeen{EntitySeenEntityType::machine, "m1", 1, 2, EntitySeenVia::imported, 1, 2, 1});
    roundTrip(VisibilityOverride{VisibilityOverrideEntityType::usageAgent, "claude",
                                 VisibilityOverrideMode::hide, 1, 2, 1, 3, 4, "dev"});
    roundTrip(VisibilityOverride{VisibilityOverrideEntityType::module, "nothing-yet",
                                 VisibilityOverrideMode::show, 1, 2, 1, 0});
    roundTrip(Tombstone{"session", "s1", 1, 2, 1});
    roundTrip(KVDoc{"doc", 4, "{\"a\":1}", true, 9, 10});
    roundTrip(KVDoc{"doc2", -1, std::nullopt, false, std::nullopt, 10});
    roundTrip(SyncCursor{"search_backfill", "message", "done", 5, 2});

    // Enumerations with raw values that are not their case names are stored by raw value.
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM visibility_override WHERE entity_type = 'usage_agent'"), 1);
    // The cli definition of the same key is written later with the json type. A count of 1 thus
    // also shows that it did not replace the mac row.
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM setting_def WHERE value_type = 'enum' AND key = 'k'"), 1);
}

// Runs a list of writes against one shared database and checks for each whether the table takes
// it. Limits are tested on both sides, with the last accepted value and the first refused one.
TEST(KXDBModelsTest, TableChecksRefuseWhatTheyShould) {
    AccountDatabase account;
    KXDB& db = account.db;
    TableRepository<Machine> machines(db);
    TableRepository<NotifyPref> prefs(db);
    machines.upsert(fullMachine("m1"));

    // The writes are held as functions so that they run later, inside the loop, where an exception
    // can be tied to its case.
    struct Case {
        const char* what;
        std::function<void()> write;
        bool accepted;
    };
    // Returns a write for one colour index; 0 to 15 is the accepted range. The index is captured
    // by copy, since the parameter is gone by the time the write runs. Each index gets its own
    // machine id, so the cases never update one another's rows.
    auto colour = [&](std::int64_t index) {
        return [&, index] {
            Machine m = fullMachine("c" + std::to_string(index));
            m.colorIndex = index;
            machines.upsert(m);
        };
    };
    // Same pattern for the idle minutes, with 5 to 1440 accepted. These upserts all target the
    // single preference row, so the second accepted one updates the first.
    auto idle = [&](std::int64_t minutes) {
        return [&, minutes] {
            NotifyPref pref = NTRepository::defaultPref();
            pref.idleAlertMinutes = minutes;
            prefs.upsert(pref);
        };
    };
    // Order matters here: the second preference row is refused as a duplicate only because the
    // accepted idle cases before it have stored the first.
    const std::vector<Case> cases = {
        {"colour 0", colour(0), true},
        {"colour 15", colour(15), true},
        {"colour 16", colour(16), false},
        {"colour -1", colour(-1), false},
        {"idle 5", idle(5), true},
        {"idle 1440", idle(1440), true},
        {"idle 4", idle(4), false},
        {"idle 1441", idle(1441), false},
        {"second preference row", [&] { prefs.insert(NTRepository::defaultPref()); }, false},
        {"singleton 2",
         [&] {
             // An upsert with singleton 2 would not collide with the stored row, so uniqueness
             // alone could not stop it; the value itself has to be refused.
             NotifyPref pref = NTRepository::defaultPref();
             pref.singleton = 2;
             prefs.upsert(pref);
         },
         false},
        {"expiry equal to delivery",
         [&] {
             TableRepository<NotificationSeen>(db).insert({"k", 5, 5});
         },
         false},
        {"tombstone expiry equal to deletion",
         [&] {
             TableRepository<Tombstone>(db).insert({"session", "s", 5, 5, 1});
         },
         false},
        {"merged into itself",
         [&] {
             // A row that points to itself satisfies a foreign key, so refusing this takes a
             // separate check on the table.
             Machine m = fullMachine("self");
             m.mergedInto = "self";
             machines.upsert(m);
         },
         false},
        {"merged into no machine",
         [&] {
             Machine m = fullMachine("orphan");
             m.mergedInto = "nowhere";
             machines.upsert(m);
         },
         false},
        {"agent of no machine",
         [&] {
             TableRepository<MachineAgent>(db).upsert({"ghost", "claude", true, std::nullopt,
                                                       MachineAgentReadiness::ready,
                                                       MachineAgentAuthState::loggedIn});
         },
         false},
        {"aliases not JSON",
         [&] {
             TableRepository<AgentDef>(db).upsert(
                 {"bad", "Bad", {}, {}, AgentDefKind::builtin, {}, "", true, {}, "full", "{}"});
         },
         false},
        {"daemon state not JSON",
         [&] {
             Machine m = fullMachine("json");
             m.daemonStateJSON = "{";
             machines.upsert(m);
         },
         false},
        {"setting value not JSON",
         [&] {
             TableRepository<Setting>(db).upsert(
                 {SettingSurface::mac, "k", SettingScope::device, "not json", 1, 1, {}, 1, 1});
         },
         false},
        {"kv value not JSON",
         [&] {
             TableRepository<KVDoc>(db).upsert({"k", -1, "{", true, {}, 1});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused write must fail with the constraint code. Any other SQLite error, such as a
        // missing column, fails the case instead of passing as a refusal.
        if (c.accepted)
            EXPECT_NO_THROW(c.write());
        else
            EXPECT_EQ(sqliteCodeOf(c.write), kxdbConstraint);
    }
    // Neither the accepted upserts nor the refused inserts may leave a second preference row
    // behind.
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM notify_pref"), 1);
}

namespace {

/// A row holding `values` with one column replaced.
SQLiteRow kxdbRowWith(const KXDBStoredValues& values, const std::string& column, SQLiteValue replacement) {
    std::vector<std::string> names;
    std::vector<SQLiteValue> row;
    // Keeps the order and the names of all columns. A column name that matches nothing returns the
    // row unchanged, so a misspelled name would test the original value.
    for (const auto& [name, value] : values) {
        names.push_back(name);
        row.push_back(name == column ? replacement : value);
    }
    return SQLiteRow(std::move(names), std::move(row));
}

} // namespace

// Feeds decoders rows that the tables or models would not normally produce. Flags accept any
// integer, with nonzero meaning true, while enumeration text has to match a stored value exactly,
// including its case.
TEST(KXDBModelsTest, DecodingReadsFlagsLenientlyAndEnumerationsExactly) {
    const AgentDef agent{"a", "A",    {},   {}, AgentDefKind::builtin,   {}, "[]", true,
                         {},  "full", "{}", 1,  AgentDefSource::builtin, 1};
    const ModuleDef module{"m", "P", ModuleDefKind::page, false, 1, {}, 1, 1};
    const NotifyRule rule{NotifyRuleScope::machine, "m", "", "", NotifyRuleMode::all, false, 1};
    const MachineAgent detection{
        "m", "a", false, {}, MachineAgentReadiness::ready, MachineAgentAuthState::unknown};

    EXPECT_TRUE(AgentDef::fromRow(kxdbRowWith(agent.storedValues(), "enabled", 2)).enabled);
    EXPECT_FALSE(AgentDef::fromRow(kxdbRowWith(agent.storedValues(), "enabled", 0)).enabled);
    EXPECT_TRUE(ModuleDef::fromRow(kxdbRowWith(module.storedValues(), "always_visible", 2)).alwaysVisible);
    EXPECT_EQ(NotifyRule::fromRow(kxdbRowWith(rule.storedValues(), "mode", "approvalOnly")).mode,
              NotifyRuleMode::approvalOnly);
    // The text 'unknown' is a value of its own, while NULL decodes to an empty optional; the two
    // must not be merged.
    EXPECT_EQ(
        MachineAgent::fromRow(kxdbRowWith(detection.storedValues(), "support_level", "unknown")).supportLevel,
        MachineAgentSupportLevel::unknown);
    EXPECT_EQ(MachineAgent::fromRow(kxdbRowWith(detection.storedValues(), "support_level", SQLiteValue()))
                  .supportLevel,
              std::nullopt);

    struct Case {
        std::function<void()> decode;
        KXDBError expected;
    };
    // Each case names the exact error expected. Enumeration errors carry the table, column, text
    // and type; type errors carry the column and the accepted types, with 'or NULL' for an
    // optional one. The last row holds only agent_id, and the error names display_name, the column
    // that follows it.
    const std::vector<Case> cases = {
        {[&] { AgentDef::fromRow(kxdbRowWith(agent.storedValues(), "kind", "Builtin")); },
         KXDBError::invalidEnumValue("agent_def", "kind", "Builtin", "AgentDefKind")},
        {[&] { NotifyRule::fromRow(kxdbRowWith(rule.storedValues(), "mode", "approval_only")); },
         KXDBError::invalidEnumValue("notify_rule", "mode", "approval_only", "NotifyRuleMode")},
        {[&] { MachineAgent::fromRow(kxdbRowWith(detection.storedValues(), "readiness", "Ready")); },
         KXDBError::invalidEnumValue("machine_agent", "readiness", "Ready", "MachineAgentReadiness")},
        {[&] { AgentDef::fromRow(kxdbRowWith(agent.storedValues(), "display_name", SQLiteValue())); },
         KXDBError::invalidValue("display_name", "TEXT")},
        {[&] { AgentDef::fromRow(kxdbRowWith(agent.storedValues(), "sort_order", "x")); },
         KXDBError::invalidValue("sort_order", "INTEGER")},
        {[&] { AgentDef::fromRow(kxdbRowWith(agent.storedValues(), "vendor", SQLiteValue::Blob{1})); },
         KXDBError::invalidValue("vendor", "TEXT or NULL")},
        {[&] { AgentDef::fromRow(SQLiteRow({"agent_id"}, {"a"})); },
         KXDBError::missingColumn("display_name")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.decode), c.expected) << c.expected.description();
}
