/*
 * Drives the store's write functions and its snapshot loading against a database, then checks the
 * rows and the visible sets that come out. Writes go through WT, while most checks read the tables
 * back with plain SQL, so a test does not rely on the reading code to judge the writing code. The
 * load test gathers the same facts a second time through factsOf, runs them through
 * VisibilityDerivation::derive and expects both routes to agree. The order of writes inside a test
 * matters, because many expectations concern how a later write merges with an earlier one.
 */
#include "db/Core/KXDBError.hpp"
#include "store/Visibility/VisibilityDerivation.hpp"
#include "store/Visibility/VisibilitySnapshot.hpp"
#include "store/Visibility/VisibilityWriteThrough.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

using namespace zentrova::store;
using zentrova::db::SQLiteValue;
using zentrova::db::VisibilityOverrideMode;
using WT = VisibilityWriteThrough;

namespace {

// GoogleTest builds a new fixture object for every TEST_F, so `t` is constructed afresh for each
// test.
class VisibilityStoreTest : public ::testing::Test {
protected:
    std::optional<zentrova::db::SQLiteRow> machineRow(const std::string& id) {
        return t.db.queryOne("SELECT * FROM machine WHERE machine_id = ?", {SQLiteValue(id)});
    }
    // No row gives an empty optional, which the tests use as the answer to whether the entity was
    // ever recorded as seen.
    std::optional<zentrova::db::SQLiteRow> seen(const std::string& type, const std::string& id) {
        return t.db.queryOne("SELECT * FROM entity_seen WHERE entity_type = ? AND entity_id = ?",
                             {SQLiteValue(type), SQLiteValue(id)});
    }
    static VisibilityOverrideRow row(const std::string& type, const std::string& id, const std::string& mode,
                                     std::int64_t v = 1, std::optional<std::int64_t> deleted = std::nullopt) {
        // The values are positional and must follow the member order of VisibilityOverrideRow. The
        // fixed 1, 2 and 3 make two rows built from the same arguments equal, so tests can compare
        // whole rows with ==.
        return {type, id, mode, 1, 2, deleted, "", v, 3};
    }

    /// The facts the views read, gathered from the tables themselves, for derive.
    VisibilityInput factsOf(const VisibilitySnapshot& loaded) {
        // isRetired, isOnline and hasPendingApproval are not filled in here; the caller sets them
        // to match what it gave to load.
        VisibilityInput input;
        for (const auto& r : t.db.query("SELECT machine_id, COALESCE(nickname, host) AS name, last_seen_ms,"
                                        " confirmed_by_server, monitor_only FROM machine")) {
            VisibilityMachineFact m;
            m.machineID = r.text("machine_id");
            m.displayName = r.optionalText("name");
            m.lastSeenMs = r.optionalInt64("last_seen_ms");
            m.confirmedByServer = r.int64("confirmed_by_server") != 0;
            m.monitorOnly = r.int64("monitor_only") != 0;
            m.usedBefore = seen("machine", m.machineID).has_value();
            // A conversation with deleted_ms set does not count, so deleting the last one takes
            // this fact away again.
            m.hasConversation =
                t.count("SELECT COUNT(*) FROM conversation WHERE machine_id = ? AND deleted_ms IS NULL",
                        {SQLiteValue(m.machineID)}) > 0;
            input.machines.push_back(std::move(m));
        }
        // The list of agents and their catalog values are taken from the loaded snapshot, so the
        // later comparison is about what is derived for these agents and not about which ones are
        // listed. The installation, seen and conversation facts below still come from the tables.
        for (const auto& a : loaded.allAgents) {
            VisibilityAgentFact f;
            f.agentID = a.agentID;
            f.displayName = a.displayName;
            f.inCatalog = a.inCatalog;
            f.defEnabled = a.defEnabled;
            f.sortOrder = a.sortOrder;
            // An uninstalled agent keeps its row with installed = 0, so the flag has to be tested
            // and not just the row's presence.
            for (const auto& r :
                 t.db.query("SELECT machine_id FROM machine_agent WHERE agent_id = ? AND installed = 1",
                            {SQLiteValue(a.agentID)}))
                f.installedMachineIDs.insert(r.text("machine_id"));
            f.usedBefore = seen("agent", a.agentID).has_value();
            f.hasConversation =
                t.count("SELECT COUNT(*) FROM conversation WHERE agent_id = ? AND deleted_ms IS NULL",
                        {SQLiteValue(a.agentID)}) > 0;
            input.agents.push_back(std::move(f));
        }
        input.overrides = VisibilitySnapshot::readOverrides(t.db);
        return input;
    }

    fixtures::StoreDatabase t;
};

} // namespace

TEST_F(VisibilityStoreTest, ComputersKeepWhatTheyKnowAndSeenFactsMoveOutwards) {
    WT::write({{"m", "host", "nick", "/home", "linux", 200, true, true}}, {}, t.db, 50);
    // A later call with an older heartbeat and no texts. Empty fields leave the stored ones alone,
    // the heartbeat stays at the larger of 200 and 100, and a confirmation once given is kept, but
    // monitor_only follows the newest write and drops to 0.
    WT::write({{"m", {}, {}, {}, {}, 100, false, false}}, {}, t.db, 40);
    auto r = machineRow("m");
    EXPECT_EQ(r->text("host"), "host");
    EXPECT_EQ(r->text("nickname"), "nick");
    EXPECT_EQ(r->text("home_dir"), "/home");
    EXPECT_EQ(r->text("platform"), "linux");
    EXPECT_EQ(r->int64("last_seen_ms"), 200);
    EXPECT_EQ(r->int64("confirmed_by_server"), 1);
    EXPECT_EQ(r->int64("monitor_only"), 0);
    // The seen times widen in both directions: calls made at 50 and then 40 give first 40 and last
    // 50, whatever their order.
    EXPECT_EQ(seen("machine", "m")->int64("first_seen_ms"), 40);
    EXPECT_EQ(seen("machine", "m")->int64("last_seen_ms"), 50);

    WT::write({{"fresh"}}, {}, t.db, 1);
    EXPECT_TRUE(machineRow("fresh"));
    EXPECT_FALSE(seen("machine", "fresh")); // neither heartbeat nor confirmation
    // The entry with an empty id shares the batch with a usable one, which must still be stored.
    WT::write({{"fresh", {}, {}, {}, {}, 100}, {""}}, {}, t.db, 1);
    EXPECT_EQ(machineRow("fresh")->int64("last_seen_ms"), 100);
}

TEST_F(VisibilityStoreTest, InstallationsAndTheirSeenReason) {
    WT::write({{"m"}}, {{"m", "codex", true, 100}, {"", "x", true, 1}}, t.db, 1);
    // The older report still switches installed off, yet detected_ms keeps the larger of 100 and
    // 50.
    WT::write({}, {{"m", "codex", false, 50}}, t.db, 1);
    const auto r = t.db.queryOne("SELECT * FROM machine_agent WHERE agent_id = 'codex'");
    EXPECT_EQ(r->int64("installed"), 0);
    EXPECT_EQ(r->int64("detected_ms"), 100);

    // Three reasons arrive with the times 10, 20 and 5. The range becomes 5 to 20, and "installed"
    // replaces "conversation" but is not replaced by the later "usage". The write's own time of 1
    // does not appear as first_seen_ms, so the installation counts with its detection time.
    WT::recordSeen("agent", "claude", "conversation", 10, t.db);
    WT::write({}, {{"m", "claude", true, 20}}, t.db, 1);
    WT::recordSeen("agent", "claude", "usage", 5, t.db);
    const auto s = seen("agent", "claude");
    EXPECT_EQ(s->text("seen_via"), "installed");
    EXPECT_EQ(s->int64("first_seen_ms"), 5);
    EXPECT_EQ(s->int64("last_seen_ms"), 20);

    // An installation on an unknown computer fails the whole write.
    EXPECT_ANY_THROW(WT::write({{"new"}}, {{"nowhere", "codex", true, 1}}, t.db, 1));
    // "new" was acceptable by itself, so its absence shows that computers and installations are
    // undone together.
    EXPECT_FALSE(machineRow("new"));
    // Two empty lists are accepted without an exception.
    WT::write({}, {}, t.db, 1);
}

TEST_F(VisibilityStoreTest, OverrideRowsCopyBothWaysInOneTransaction) {
    // Of these four rows two are stored: the "auto" mode and the "device" type leave nothing
    // behind. Version 0 is raised to 1, and the row with a deletion time is kept as a row.
    WT::applyOverrides({row("machine", "m", "show", 0), row("agent", "a", "auto"), row("device", "d", "hide"),
                        row("agent", "b", "hide", 2, 9)},
                       t.db);
    const auto rows = WT::readOverrideRows(t.db);
    ASSERT_EQ(rows.size(), 2u);
    // Agent comes before machine although the rows were given the other way round.
    EXPECT_EQ(rows[0], row("agent", "b", "hide", 2, 9));
    EXPECT_EQ(rows[1], row("machine", "m", "show", 1));

    const auto set = VisibilitySnapshot::readOverrides(t.db);
    EXPECT_EQ(set.machines, (VisibilityOverrides::Map{{"m", VisibilityOverrideMode::show}}));
    // The deleted override of "b" is still in the table but has no effect in the snapshot's set.
    EXPECT_TRUE(set.agents.empty());

    // A failure part way leaves none of the rows: the first upsert is rolled back with the rest.
    t.db.execute("CREATE TRIGGER refuse BEFORE INSERT ON visibility_override WHEN NEW.entity_id = 'bad'"
                 " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(WT::applyOverrides({row("module", "ok", "hide"), row("module", "bad", "hide")}, t.db),
                 zentrova::db::KXDBError);
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM visibility_override WHERE entity_type = 'module'"), 0);
}

TEST_F(VisibilityStoreTest, LoadAgreesWithDeriveOverTheSameFacts) {
    // The computers differ in what is known of them: m1 and "retired" have a heartbeat, m2 only a
    // confirmation, and "quiet" neither.
    WT::write({{"m1", "alpha", {}, {}, {}, 10},
               {"m2", "beta", {}, {}, {}, {}, true},
               {"retired", {}, {}, {}, {}, 10},
               {"quiet"}},
              {{"m1", "codex", true, 5}, {"retired", "claude", true, 5}, {"quiet", "kimi", true, 5}}, t.db,
              1);
    t.db.execute("UPDATE machine SET retired_ms = 1 WHERE machine_id = 'retired'");
    // Without their seen rows, claude and kimi have only an installation to speak for them, one on
    // the retired computer and one on the quiet one.
    t.db.execute("DELETE FROM entity_seen WHERE entity_id IN ('claude', 'kimi')");
    t.conversation("c", "m2", "hermes");
    WT::applyOverrides(
        {row("agent", "dsh", "show"), row("agent", "codex", "hide"), row("machine", "m2", "show")}, t.db);

    // "ghost" is passed as online but has no machine row; the check further down expects that
    // being online alone does not make it visible.
    const auto loaded = VisibilitySnapshot::load(t.db, {"m1", "ghost"}, {"m2"}, {}, "M");
    auto input = factsOf(loaded);
    // These repeat by hand the retired_ms update above and the id sets passed to load, since
    // factsOf leaves the three flags unset.
    for (auto& m : input.machines) {
        m.isRetired = m.machineID == "retired";
        m.isOnline = m.machineID == "m1";
        m.hasPendingApproval = m.machineID == "m2";
    }
    const auto derived = VisibilityDerivation::derive(input);
    EXPECT_EQ(loaded.machines, derived.machines);
    EXPECT_EQ(loaded.allAgents, derived.allAgents);
    EXPECT_EQ(loaded.overrides, derived.overrides);
    // dsh is here through its "show" override and hermes through its conversation. codex is
    // installed on m1 but its "hide" wins, and claude and kimi drop out.
    EXPECT_EQ(loaded.agentIDs(), (std::set<std::string>{"dsh", "hermes"}));
    EXPECT_TRUE(loaded.machines[0].isOnline);
    EXPECT_FALSE(loaded.isVisibleMachine("ghost"));

    // Module definitions come from the database; without any, from the catalog with the fallback data.
    EXPECT_FALSE(loaded.allModules.empty());
    t.db.execute("DELETE FROM module_def");
    t.db.execute("INSERT INTO setting (surface, key, scope, value_json, updated_ms, created_ms)"
                 " VALUES ('phone', 'watch.paired', 'device', '1', 1, 1)");
    const auto fallback = VisibilitySnapshot::load(t.db, {}, {}, {}, "P");
    // The assertion guards the index below, and the number pins the size of the catalog for this
    // surface, so it has to change when a module is added or removed there.
    ASSERT_EQ(fallback.allModules.size(), 28u);
    EXPECT_EQ(fallback.allModules[0].moduleID, "home");
    EXPECT_FALSE(fallback.allModules[0].hasData);
    EXPECT_TRUE(fallback.isVisibleModule("watch"));
    EXPECT_TRUE(fallback.isVisibleModule("machines"));
    EXPECT_TRUE(fallback.isVisibleModule("agents"));
    EXPECT_TRUE(fallback.isVisibleModule("search")); // a live conversation exists
    EXPECT_FALSE(fallback.isVisibleModule("trash"));
    EXPECT_TRUE(fallback.isVisibleModule("terminal_mirror")); // codex is installed on a visible computer
}

TEST_F(VisibilityStoreTest, ModulesWithoutACatalogEntryAndReadiness) {
    t.db.execute("INSERT INTO module_def (module_id, surfaces, kind, sort_order, updated_ms) VALUES"
                 " ('studio', 'P', 'page', 5, 1)");
    const auto s = VisibilitySnapshot::load(t.db, {}, {}, {}, "P");
    const auto studio = std::find_if(s.allModules.begin(), s.allModules.end(),
                                     [](const auto& m) { return m.moduleID == "studio"; });
    // Must stop the test on failure, because the iterator is dereferenced next.
    ASSERT_NE(studio, s.allModules.end());
    // With no label in the row and no catalog entry, the module's id serves as its label.
    EXPECT_EQ(studio->label, "studio");
    EXPECT_FALSE(studio->alwaysVisible);

    // An empty map and an id the snapshot does not hold both give an equal snapshot, so unknown
    // agents are ignored and not added.
    EXPECT_EQ(s.applyingReadiness({}), s);
    EXPECT_EQ(s.applyingReadiness({{"absent", VisibilityReadiness::ready}}), s);
    ASSERT_FALSE(s.allAgents.empty());
    const auto ready = s.applyingReadiness({{s.allAgents[0].agentID, VisibilityReadiness::needsLogin}});
    EXPECT_EQ(ready.allAgents[0].readiness, VisibilityReadiness::needsLogin);
}
