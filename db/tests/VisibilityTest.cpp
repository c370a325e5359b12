/*
 * Checks the visibility layer, which decides from stored rows, catalog definitions and user
 * overrides which machines, agents, usage entries, modules and settings are shown. Tests seed rows
 * through the fixture's helpers and read the result through KXVisibility, or straight from the
 * has-data view where the raw number matters. The levels build on each other: an installation
 * counts only on a listed machine, and usage counts only for a listed machine and a visible agent.
 * Overrides are soft-deleted when withdrawn, and the last tests cover their revision counting,
 * competing writers and errors for values that cannot be decoded.
 */
#include "db/Core/TableRepository.hpp"
#include "db/Models/AgentDef.hpp"
#include "db/Models/ApprovalRule.hpp"
#include "db/Models/Conversation.hpp"
#include "db/Models/ConversationState.hpp"
#include "db/Models/EntitySeen.hpp"
#include "db/Models/Machine.hpp"
#include "db/Models/MachineAgent.hpp"
#include "db/Models/ModuleDef.hpp"
#include "db/Models/NotifyRule.hpp"
#include "db/Models/Setting.hpp"
#include "db/Models/SettingDef.hpp"
#include "db/Repositories/USRepository.hpp"
#include "db/Visibility/KXVisibility.hpp"
#include "db/tests/AccountDatabase.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace zentrova::db;
using zentrova::db::testing::AccountDatabase;
using zentrova::db::testing::errorOf;

namespace {

using Type = VisibilityOverrideEntityType;
using Mode = VisibilityOverrideMode;

/// A seeded account database filled through the row models.
class VisibilityTest : public ::testing::Test {
protected:
    AccountDatabase account;
    // Refers into account, which must therefore be declared first.
    KXDB& db = account.db;
    KXVisibility visibility() { return db.visibility(); }

    // A machine written without a change has no reason to be listed. Tests use such bare rows as
    // the negative case and add one reason at a time.
    void machine(const std::string& id, const std::function<void(Machine&)>& change = {}) {
        Machine row{id};
        if (change)
            change(row);
        TableRepository<Machine>(db).upsert(row);
    }
    // With installed set to false the row still exists as ready and logged in, which shows that
    // the flag and not the row makes an installation.
    void install(const std::string& machineID, const std::string& agentID, bool installed = true) {
        TableRepository<MachineAgent>(db).upsert(
            {machineID, agentID, installed, std::nullopt, MachineAgentReadiness::ready,
             MachineAgentAuthState::loggedIn, std::nullopt, std::nullopt, std::nullopt, 1});
    }
    // The change runs after the defaults are filled in, so a test can override them or mark the
    // conversation as trashed or deleted.
    void conversation(const std::string& id, const std::string& machineID, const std::string& agentID,
                      const std::function<void(Conversation&)>& change = {}) {
        Conversation row;
        row.conversationID = id;
        row.machineID = machineID;
        row.agentID = agentID;
        row.createdMs = row.updatedMs = row.lastActivityMs = 1;
        row.v = 1;
        if (change)
            change(row);
        TableRepository<Conversation>(db).upsert(row);
    }
    void seen(EntitySeenEntityType type, const std::string& id) {
        TableRepository<EntitySeen>(db).upsert({type, id, 1, 1, EntitySeenVia::imported, 1, 1, 1});
    }
    void set(Type type, const std::string& id, Mode mode) { visibility().setOverride(type, id, mode, 10); }
    // Leaves a soft-deleted override behind instead of no row at all, so a view that forgot to
    // check the deletion time would be caught.
    void withdrawn(Type type, const std::string& id, Mode mode) {
        set(type, id, mode);
        visibility().clearOverride(type, id, 11);
    }
    // Writes the row directly. The repository's own status calls also record a sighting of the
    // agent when there is data, and that would make the agent visible behind the test's back.
    void status(const std::string& machineID, const std::string& agentID, UsageAgentStatusStatus value) {
        db.us().usageAgentStatuses().upsert({machineID, agentID, value});
    }
    // The two flags are set independently, because the tier depends on whether the window is a
    // placeholder and quota also needs known usage.
    void window(const std::string& machineID, const std::string& agentID, const std::string& windowID,
                bool placeholder, bool known) {
        UsageWindow row{machineID, agentID, windowID};
        row.isPlaceholder = placeholder;
        row.usageKnown = known;
        db.us().usageWindows().upsert(row);
    }
    void setting(SettingSurface surface, const std::string& key, const std::string& json,
                 std::optional<std::int64_t> deletedMs = std::nullopt) {
        Setting row{surface, key, SettingScope::device, json, 1, 1, std::nullopt, 1, 1, deletedMs};
        TableRepository<Setting>(db).upsert(row);
    }
    std::vector<std::string> machineIDs() {
        std::vector<std::string> out;
        for (const KXVisibleMachine& m : visibility().visibleMachines())
            out.push_back(m.machineID);
        return out;
    }
    // A missing row counts as no data, and so does a value other than 1. The watch test reads the
    // number itself for that reason.
    bool moduleHasData(const std::string& moduleID) {
        auto row = db.queryOne("SELECT has_data FROM v_module_has_data WHERE module_id = ?", {moduleID});
        return row && row->int64("has_data") == 1;
    }
};

} // namespace

TEST_F(VisibilityTest, MachinesAreListedForAReasonUnlessHidden) {
    // The first five machines each have one reason to be listed: a heartbeat, a server
    // confirmation, a conversation, a sighting or a show override.
    machine("beat", [](Machine& m) {
        m.host = "host-b";
        m.lastSeenMs = 5;
        m.monitorOnly = true;
    });
    machine("confirmed", [](Machine& m) { m.confirmedByServer = true; });
    machine("talked");
    // A trashed conversation can still be restored until it is purged, so it still counts. The
    // deleted one further down does not.
    conversation("c1", "talked", "codex", [](Conversation& c) {
        c.trashedMs = 2;
        c.purgeAfterMs = 3;
    });
    machine("seen", [](Machine& m) {
        m.nickname = "Nick";
        m.host = "host-s";
    });
    seen(EntitySeenEntityType::machine, "seen");
    machine("shown");
    set(Type::machine, "shown", Mode::show);
    // It has no reason at all, so it must stay out of the list.
    machine("nothing");
    machine("only-deleted-talk");
    conversation("c2", "only-deleted-talk", "codex", [](Conversation& c) {
        c.deletedMs = 4;
        c.lifecycle = ConversationLifecycle::tombstone;
    });
    machine("hidden", [](Machine& m) { m.lastSeenMs = 5; });
    set(Type::machine, "hidden", Mode::hide);
    machine("hidden-then-withdrawn", [](Machine& m) { m.lastSeenMs = 5; });
    withdrawn(Type::machine, "hidden-then-withdrawn", Mode::hide);
    // Retired, merged and deleted machines stay out even with a reason and a show override, so an
    // override cannot bring them back.
    machine("retired", [](Machine& m) {
        m.lastSeenMs = 5;
        m.retiredMs = 6;
    });
    set(Type::machine, "retired", Mode::show);
    machine("merged", [](Machine& m) {
        m.confirmedByServer = true;
        m.mergedInto = "beat";
    });
    set(Type::machine, "merged", Mode::show);
    machine("deleted", [](Machine& m) {
        m.lastSeenMs = 5;
        m.deletedMs = 6;
    });
    set(Type::machine, "deleted", Mode::show);

    // Collecting into a map sorts by id, which keeps this test independent of the display order
    // that the next test covers.
    std::map<std::string, KXVisibleMachine> listed;
    for (const KXVisibleMachine& m : visibility().visibleMachines())
        listed[m.machineID] = m;
    std::vector<std::string> ids;
    for (const auto& [id, m] : listed)
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"beat", "confirmed", "hidden-then-withdrawn", "seen", "shown",
                                             "talked"}));
    // Without a nickname the host becomes the display name. The heartbeat makes this machine
    // connected, whereas a server confirmation alone leaves connected false.
    EXPECT_EQ(listed["beat"], (KXVisibleMachine{"beat", "host-b", 5, true, true, false, false}));
    EXPECT_EQ(listed["confirmed"],
              (KXVisibleMachine{"confirmed", std::nullopt, std::nullopt, false, false, false, false}));
    // The nickname wins over the host, and the sighting sets the last flag.
    EXPECT_EQ(listed["seen"], (KXVisibleMachine{"seen", "Nick", std::nullopt, false, false, false, true}));
    EXPECT_EQ(listed["talked"].hasConversation, true);

    // Hiding wins over every reason; withdrawing the override lists the computer again.
    set(Type::machine, "beat", Mode::hide);
    // One of the six listed machines is hidden, which leaves five, and withdrawing the override
    // restores six.
    EXPECT_EQ(machineIDs().size(), 5u);
    EXPECT_TRUE(visibility().clearOverride(Type::machine, "beat", 20));
    EXPECT_EQ(machineIDs().size(), 6u);
}

TEST_F(VisibilityTest, MachinesComeBackByNameWithoutCaseThenId) {
    // Inserted in descending id order, so neither insertion order nor plain id order gives the
    // expected result.
    for (const char* id : {"m4", "m3", "m2", "m1"})
        machine(id, [](Machine& m) { m.lastSeenMs = 1; });
    TableRepository<Machine> machines(db);
    // Reads the row back before changing it, because an upsert of a fresh row would drop the
    // last-seen time and with it the reason to be listed.
    auto named = [&](const std::string& id, const char* name) {
        Machine m = *machines.get(id);
        m.nickname = name;
        machines.upsert(m);
    };
    named("m1", "beta");
    named("m2", "Alpha");
    named("m4", "beta");
    // m3 has no name and comes first. Alpha precedes beta whatever the case, and the two machines
    // named beta are ordered by id, m1 before m4.
    EXPECT_EQ(machineIDs(), (std::vector<std::string>{"m3", "m2", "m1", "m4"}));
}

// One database holds all the agent situations at once, and the table of cases further down states
// the expected outcome for each.
TEST_F(VisibilityTest, AgentsFollowInstallationsOnListedComputersAndOverrides) {
    machine("listed", [](Machine& m) { m.lastSeenMs = 1; });
    machine("hidden", [](Machine& m) { m.lastSeenMs = 1; });
    set(Type::machine, "hidden", Mode::hide);
    // This machine exists but has no reason to be listed, so installations on it count for
    // nothing.
    machine("unlisted");
    // Installed and seen before, yet hidden by its override, which outranks both.
    install("listed", "codex");
    set(Type::agent, "codex", Mode::hide);
    seen(EntitySeenEntityType::agent, "codex");
    install("listed", "claude");
    TableRepository<AgentDef> defs(db);
    AgentDef claude = *defs.get(std::string("claude"));
    // Disabling the definition leaves the agent visible through its installation but takes away
    // the ability to start it.
    claude.enabled = false;
    defs.upsert(claude);
    install("listed", "homebrew");
    // The capital C shows that the custom prefix is recognised whatever its case.
    install("listed", "Custom:abc");
    // Installed only on a hidden machine: the agent is known, but it counts as neither installed
    // nor custom configured and stays invisible.
    install("hidden", "custom:def");
    install("hidden", "kimi");
    install("unlisted", "qwen");
    // The earlier sighting alone makes qwen visible, since its only installation is on the
    // unlisted machine. It cannot be started from there.
    seen(EntitySeenEntityType::agent, "qwen");
    install("listed", "dsh", false);
    set(Type::agent, "gemini", Mode::show);
    set(Type::agent, "ghost", Mode::hide);
    withdrawn(Type::agent, "former", Mode::show);
    // The two conversations differ only in the agent: auggie is in the catalog and becomes
    // visible, while talker is unknown and gets no row.
    conversation("c", "listed", "talker");
    conversation("c2", "listed", "auggie");

    struct Case {
        const char* agent;
        // in_catalog def_enabled sort installed_any custom used conversation override visible startable
        std::optional<std::string> expected;
    };
    // Flattens a row into one line, so a failed comparison shows every field together. For codex,
    // "11 10 1010 hide 00" reads as in the catalog and enabled, sort order 10, installed, not
    // custom, used before, no conversation, hidden, and neither visible nor startable.
    auto describe = [](const KXAgentVisibility& a) {
        std::string mode = a.overrideMode ? std::string(rawValue(*a.overrideMode)) : "-";
        return a.displayName + " " + std::to_string(a.inCatalog) + std::to_string(a.defEnabled) + " " +
               std::to_string(a.sortOrder) + " " + std::to_string(a.installedAny) +
               std::to_string(a.customConfigured) + std::to_string(a.usedBefore) +
               std::to_string(a.hasConversation) + " " + mode + " " + std::to_string(a.visible) +
               std::to_string(a.startable);
    };
    // Starting needs an agent that is visible, enabled and installed on a listed machine. Codex
    // fails on the first, claude on the second and gemini, which is shown only by its override, on
    // the third.
    const std::vector<Case> cases = {
        {"codex", "Codex 11 10 1010 hide 00"},
        {"claude", "Claude Code 10 20 1000 - 10"},
        {"gemini", "Gemini CLI 11 108 0000 show 10"},
        {"homebrew", "homebrew 01 1000 1000 - 11"},
        {"Custom:abc", "Custom:abc 01 1000 1100 - 11"},
        {"custom:def", "custom:def 01 1000 0000 - 00"},
        {"kimi", "Kimi Code 11 40 0000 - 00"},
        {"qwen", "Qwen Code 11 " + std::to_string(defs.get(std::string("qwen"))->sortOrder) + " 0010 - 10"},
        {"dsh",
         "DeepSeek Harness 11 " + std::to_string(defs.get(std::string("dsh"))->sortOrder) + " 0000 - 00"},
        {"auggie", "Auggie 11 " + std::to_string(defs.get(std::string("auggie"))->sortOrder) + " 0001 - 10"},
        // A conversation alone does not make an agent known.
        {"talker", std::nullopt},
        {"ghost", std::nullopt},
        {"former", std::nullopt},
        {"never-heard-of", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        auto row = visibility().agent(c.agent);
        // An unknown agent gives no row at all, which is different from a known agent whose
        // visible flag is 0.
        EXPECT_EQ(row ? std::optional<std::string>(describe(*row)) : std::nullopt, c.expected);
    }

    // agents() is the visible part of allAgents(), in the same order: catalog order, then agents the
    // catalog does not know by name without case.
    std::vector<std::string> all, shown;
    for (const auto& a : visibility().allAgents())
        all.push_back(a.agentID);
    for (const auto& a : visibility().agents())
        shown.push_back(a.agentID);
    // Stops the test here if the list is too short, because stepping back three places from the
    // end would then be undefined.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
              (std::vector<std::string>{"Custom:abc", "custom:def", "homebrew"}));
    // Rebuilds the visible list one lookup at a time, so the single-agent query and both list
    // queries have to agree.
    std::vector<std::string> filtered;
    for (const auto& id : all)
        if (visibility().agent(id)->visible)
            filtered.push_back(id);
    EXPECT_EQ(shown, filtered);
    std::int64_t previous = 0;
    for (const auto& a : visibility().allAgents()) {
        // The order never falls from one agent to the next. Catalog entries stay below 1000, the
        // value given to agents outside the catalog, so those land at the end.
        EXPECT_GE(a.sortOrder, previous) << a.agentID;
        previous = a.sortOrder;
        if (a.inCatalog) {
            EXPECT_LT(a.sortOrder, 1000) << a.agentID;
        }
    }
    EXPECT_TRUE(moduleHasData("agents"));
    // Installed on a listed computer, whatever their own visibility.
    EXPECT_TRUE(moduleHasData("terminal_mirror"));
}

TEST_F(VisibilityTest, UsageScopeAndTiers) {
    machine("m", [](Machine& m) { m.lastSeenMs = 1; });
    machine("m2", [](Machine& m) { m.lastSeenMs = 1; });
    // Has no reason to be listed, so its claude status must not enter the usage scope, even though
    // claude itself is visible.
    machine("gone");
    for (const char* agent : {"codex", "claude", "kimi", "dsh", "qwen"})
        seen(EntitySeenEntityType::agent, agent);
    set(Type::agent, "qwen", Mode::hide);
    // The status says unavailable and the only window is a placeholder, so the pair reaches the
    // status-only tier. Known usage on a placeholder gives no quota either.
    status("m", "codex", UsageAgentStatusStatus::unavailable);
    window("m", "codex", "five_hour", true, true);
    status("m", "claude", UsageAgentStatusStatus::ok);
    status("gone", "claude", UsageAgentStatusStatus::ok);
    status("m", "opencode", UsageAgentStatusStatus::partial); // never seen: invisible agent
    // A real window is data even while its usage is unknown, and it needs no status row, but it
    // does not count as quota.
    window("m", "kimi", "five_hour", false, false);
    status("m", "dsh", UsageAgentStatusStatus::ok);
    status("m2", "dsh", UsageAgentStatusStatus::ok);
    set(Type::usageAgent, "dsh", Mode::hide);
    status("m", "qwen", UsageAgentStatusStatus::ok);
    // The only window here that is both real and of known usage, and so the only source of quota
    // in this test.
    window("m2", "claude", "seven_day", false, true);
    set(Type::usageAgent, "claude", Mode::show);

    std::vector<std::string> scope;
    for (const KXUsageScope& pair : visibility().usageScope())
        scope.push_back(pair.machineID + "/" + pair.agentID);
    // Pairs come back by machine and then by agent. The usage hide removes dsh on both machines,
    // qwen falls out with its hidden agent, and the show override for claude does not bring in the
    // unlisted machine.
    EXPECT_EQ(scope, (std::vector<std::string>{"m/claude", "m/codex", "m/kimi", "m2/claude"}));
    EXPECT_EQ(visibility().usageTiers(),
              (std::vector<KXUsageTier>{{"m", "claude", "ok", KXUsageTier::Tier::data, false},
                                        {"m", "codex", "unavailable", KXUsageTier::Tier::statusOnly, false},
                                        {"m", "kimi", std::nullopt, KXUsageTier::Tier::data, false},
                                        {"m2", "claude", std::nullopt, KXUsageTier::Tier::data, true}}));
    // The usage hide leaves the agent itself visible.
    EXPECT_TRUE(visibility().agent("dsh")->visible);
    EXPECT_TRUE(moduleHasData("usage"));
    EXPECT_TRUE(moduleHasData("quota"));
    // What remains is a placeholder for codex and an unknown reading for kimi, so the quota module
    // loses its data.
    db.us().usageWindows().remove("m2", "claude", "seven_day");
    EXPECT_FALSE(moduleHasData("quota"));
}

TEST_F(VisibilityTest, EveryDataModuleHasItsOwnEvidence) {
    // In the seeded catalog every definition has a row in the view, so the counts agree. A
    // definition marked as deprecated would drop out.
    EXPECT_EQ(visibility().allModules().size(),
              static_cast<std::size_t>(account.count("SELECT COUNT(*) FROM module_def")));
    machine("m", [](Machine& m) { m.lastSeenMs = 1; });
    struct Case {
        const char* module;
        std::function<void()> evidence;
    };
    // The order of the cases matters. The first creates conversation a, which later ones refer to,
    // and no case may produce the evidence of a case that comes after it.
    const std::vector<Case> cases = {
        {"archive",
         [&] {
             conversation("a", "m", "zz-agent");
             ConversationState state{"a"};
             state.archived = true;
             state.archiveReason = ConversationStateArchiveReason::user;
             TableRepository<ConversationState>(db).upsert(state);
         }},
        {"hidden",
         [&] {
             // Upserting the state of the same conversation replaces the archived row, so from
             // here on it is hidden and no longer archived.
             ConversationState state{"a"};
             state.hidden = true;
             TableRepository<ConversationState>(db).upsert(state);
         }},
        {"trash",
         [&] {
             // Trashing alone is the evidence; this conversation has no state row.
             conversation("t", "m", "zz-agent", [](Conversation& c) {
                 c.trashedMs = 1;
                 c.purgeAfterMs = 2;
             });
         }},
        {"mute_rules",
         [&] {
             TableRepository<NotifyRule>(db).upsert(
                 {NotifyRuleScope::machine, "m", "", "", NotifyRuleMode::none});
         }},
        {"approval_rules",
         [&] {
             ApprovalRule rule;
             rule.ruleID = "r";
             rule.conversationID = "a";
             rule.tool = "Bash";
             TableRepository<ApprovalRule>(db).upsert(rule);
         }},
        {"watch", [&] { setting(SettingSurface::phone, "watch.paired", "true"); }},
        {"terminal_mirror", [&] { install("m", "dsh"); }},
    };
    // Before any evidence, only the computer and (through it) nothing else has data.
    EXPECT_TRUE(moduleHasData("machines"));
    EXPECT_FALSE(moduleHasData("studio"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // Checking for no data first proves that the evidence belongs to this module and was not
        // left over from an earlier case.
        EXPECT_FALSE(moduleHasData(c.module));
        c.evidence();
        EXPECT_TRUE(moduleHasData(c.module));
        auto module = visibility().module(c.module);
        ASSERT_TRUE(module);
        EXPECT_TRUE(module->hasData);
        EXPECT_TRUE(module->visible);
    }
    // These were not given evidence of their own; the rows left by the cases are enough for them.
    EXPECT_TRUE(moduleHasData("studio"));
    EXPECT_TRUE(moduleHasData("search"));
    EXPECT_TRUE(moduleHasData("agents"));
    // Soft-deleting what was evidence takes it away again.
    ConversationState cleared{"a"};
    // Archived stays true, so only the deletion time can turn the archive module off. The hidden
    // flag is simply unset in this replacement row.
    cleared.archived = true;
    cleared.archiveReason = ConversationStateArchiveReason::user;
    cleared.deletedMs = 5;
    TableRepository<ConversationState>(db).upsert(cleared);
    EXPECT_FALSE(moduleHasData("archive"));
    EXPECT_FALSE(moduleHasData("hidden"));
}

// The view passes the stored JSON scalar through as a number, so true becomes 1, false becomes 0
// and 2 stays 2.
TEST_F(VisibilityTest, WatchModuleReadsThePairedSettingAsAScalar) {
    struct Case {
        const char* what;
        std::optional<std::string> json;
        std::optional<std::int64_t> deletedMs;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {"no row", std::nullopt, std::nullopt, 0}, {"true", "true", std::nullopt, 1},
        {"false", "false", std::nullopt, 0},       {"soft-deleted true", "true", 5, 0},
        {"number", "2", std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the setting left by the previous case, which would otherwise still count when the
        // next one expects no row.
        db.execute("DELETE FROM setting");
        if (c.json)
            setting(SettingSurface::phone, "watch.paired", *c.json, c.deletedMs);
        EXPECT_EQ(db.scalarInt64("SELECT has_data FROM v_module_has_data WHERE module_id = 'watch'"),
                  c.expected);
        // A has-data value other than 1 does not make the module visible.
        EXPECT_EQ(visibility().module("watch")->visible, c.expected == 1);
        // With the value 2 the two flags part: data is present because the value is not 0, but the
        // module is not visible because it is not 1.
        EXPECT_EQ(visibility().module("watch")->hasData, c.expected != 0);
    }
}

TEST_F(VisibilityTest, ModulesFollowOverridesAlwaysVisibleEntriesAndData) {
    std::vector<std::string> shown;
    // On an untouched account these entries appear without any override or evidence.
    for (const auto& m : visibility().modules())
        shown.push_back(m.moduleID);
    EXPECT_EQ(shown, (std::vector<std::string>{"home", "sessions", "new_task", "settings", "account"}));

    set(Type::module, "home", Mode::hide);
    set(Type::module, "skills", Mode::show);
    // A withdrawn show override must have no effect, so trash stays invisible without trashed
    // conversations.
    withdrawn(Type::module, "trash", Mode::show);
    TableRepository<ModuleDef> defs(db);
    ModuleDef tags = *defs.get(std::string("tags"));
    // A deprecated definition disappears from the lookup and from the full list, instead of merely
    // becoming invisible.
    tags.deprecatedMs = 1;
    defs.upsert(tags);
    // Two modules of one sort order come back by id.
    ModuleDef inbox = *defs.get(std::string("inbox"));
    // Gives inbox the sort order of received_files, so that only the id can decide between them.
    inbox.sortOrder = 141;
    defs.upsert(inbox);

    // The hide override beats an entry that is otherwise always visible, and the row is still
    // returned with visible set to false.
    EXPECT_EQ(visibility().module("home"),
              (KXModuleVisibility{"home", "P+M", ModuleDefKind::page, 10, false, false}));
    EXPECT_TRUE(visibility().module("skills")->visible);
    EXPECT_FALSE(visibility().module("trash")->visible);
    EXPECT_FALSE(visibility().module("tags"));
    // The has-data view knows this id, but there is no module entry to return for it.
    EXPECT_FALSE(visibility().module("studio"));
    EXPECT_FALSE(visibility().module("received_files")->visible);
    std::vector<std::string> order;
    for (const auto& m : visibility().allModules())
        order.push_back(m.moduleID);
    auto at = std::find(order.begin(), order.end(), "inbox");
    // The next line reads the element after this one, so the test has to stop if inbox was not
    // found.
    ASSERT_NE(at, order.end());
    EXPECT_EQ(*(at + 1), "received_files");
    EXPECT_EQ(std::count(order.begin(), order.end(), "tags"), 0);
}

TEST_F(VisibilityTest, EffectiveSettingsFallBackToTheirDefaults) {
    auto prevent = visibility().effectiveSetting(SettingSurface::mac, "prevent_sleep");
    ASSERT_TRUE(prevent);
    // The scope is copied from the result, so this comparison leaves it unchecked. The value is
    // the definition's default, hence the set flag is false.
    EXPECT_EQ(*prevent, (KXEffectiveSetting{SettingSurface::mac, "prevent_sleep", prevent->scope,
                                            SettingDefBackedBy::setting, "true", false}));
    setting(SettingSurface::mac, "prevent_sleep", "false");
    EXPECT_EQ(visibility().effectiveSetting(SettingSurface::mac, "prevent_sleep")->valueJSON, "false");
    EXPECT_TRUE(visibility().effectiveSetting(SettingSurface::mac, "prevent_sleep")->isSet);
    // A soft-deleted setting counts as not stored, so the default returns although the row still
    // says false.
    setting(SettingSurface::mac, "prevent_sleep", "false", 9);
    EXPECT_EQ(visibility().effectiveSetting(SettingSurface::mac, "prevent_sleep")->valueJSON, "true");
    EXPECT_FALSE(visibility().effectiveSetting(SettingSurface::mac, "prevent_sleep")->isSet);

    // A definition without a default and without a stored value.
    TableRepository<SettingDef> defs(db);
    SettingDef bare;
    bare.surface = SettingSurface::shared;
    bare.key = "test.bare";
    bare.scope = SettingScope::account;
    bare.valueType = SettingDefValueType::json;
    bare.groupKey = "system";
    bare.updatedMs = 1;
    bare.v = 1;
    defs.upsert(bare);
    auto effective = visibility().effectiveSetting(SettingSurface::shared, "test.bare");
    ASSERT_TRUE(effective);
    // The definition is found and only its value is empty, which callers can tell apart from an
    // unknown key.
    EXPECT_EQ(effective->valueJSON, std::nullopt);
    EXPECT_EQ(effective->scope, SettingScope::account);

    SettingDef elsewhere = bare;
    // A definition backed by a table has no stored or default setting to offer, so the lookup
    // returns nothing, as it does for an unknown key.
    elsewhere.key = "test.table";
    elsewhere.backedBy = SettingDefBackedBy::table;
    defs.upsert(elsewhere);
    EXPECT_FALSE(visibility().effectiveSetting(SettingSurface::shared, "test.table"));
    EXPECT_FALSE(visibility().effectiveSetting(SettingSurface::shared, "no.such.key"));
    // The key exists only for the mac surface; surface and key together identify a setting.
    EXPECT_FALSE(visibility().effectiveSetting(SettingSurface::phone, "prevent_sleep"));
}

TEST_F(VisibilityTest, SettingAnOverrideKeepsItsStampsAndRevivesIt) {
    KXVisibility v = visibility();
    VisibilityOverride created = v.setOverride(Type::agent, "codex", Mode::hide, 100);
    // A new override starts with both time stamps equal and revision 1.
    EXPECT_EQ(created, (VisibilityOverride{Type::agent, "codex", Mode::hide, 100, 100, 1, 1, std::nullopt,
                                           std::nullopt}));

    // A row written elsewhere with its own v and origin device.
    TableRepository<VisibilityOverride> overrides(db);
    // Creation time 50, version 3, revision 7 and the origin device are distinctive on purpose, to
    // show which of them later writes keep.
    VisibilityOverride synced{Type::module, "usage", Mode::show, 50, 60, 3, 7, std::nullopt, "phone-1"};
    overrides.upsert(synced);
    // Clearing moves only the update time and deletion time to 200 and the revision from 7 to 8.
    // Mode, creation time, version and origin device stay.
    EXPECT_TRUE(v.clearOverride(Type::module, "usage", 200));
    EXPECT_EQ(overrides.get(Type::module, std::string("usage")),
              (VisibilityOverride{Type::module, "usage", Mode::show, 50, 200, 3, 8, 200, "phone-1"}));
    // An override that is already withdrawn, or was never set, returns false and is not touched:
    // the revision stays 8 and no row is created.
    EXPECT_FALSE(v.clearOverride(Type::module, "usage", 300));
    EXPECT_FALSE(v.clearOverride(Type::module, "never", 300));
    EXPECT_EQ(overrides.get(Type::module, std::string("usage"))->rev, 8);
    EXPECT_FALSE(overrides.get(Type::module, std::string("never")));

    // Setting it again revives the same row. The deletion time is cleared, the revision goes on to
    // 9, and creation time 50 and the origin survive because no new origin was passed.
    VisibilityOverride revived = v.setOverride(Type::module, "usage", Mode::hide, 400);
    EXPECT_EQ(revived, (VisibilityOverride{Type::module, "usage", Mode::hide, 50, 400, 3, 9, std::nullopt,
                                           "phone-1"}));
    // Repeating the same mode is still a write and raises the revision to 10. An origin passed
    // explicitly replaces the stored one.
    VisibilityOverride again = v.setOverride(Type::module, "usage", Mode::hide, 500, "mac-1");
    EXPECT_EQ(again.rev, 10);
    EXPECT_EQ(again.updatedMs, 500);
    EXPECT_EQ(again.originDeviceID, "mac-1");
    EXPECT_EQ(overrides.get(Type::module, std::string("usage")), again);

    KXDB readOnly = account.readOnly();
    EXPECT_EQ(errorOf([&] { readOnly.visibility().setOverride(Type::agent, "x", Mode::show, 1); }),
              KXDBError::readOnly());
    EXPECT_EQ(errorOf([&] { readOnly.visibility().clearOverride(Type::agent, "codex", 1); }),
              KXDBError::readOnly());
    EXPECT_NO_THROW(readOnly.visibility().allAgents());
    db.close();
    // This handle was obtained before the close, so the closed state must be noticed on use and
    // not only when a handle is created.
    EXPECT_EQ(errorOf([&] { v.visibleMachines(); }), KXDBError::closed());
}

TEST_F(VisibilityTest, ConcurrentOverrideWritersLoseNoRevision) {
    // A second connection to the same file, so that reading the revision and writing it back can
    // really interleave between the two writers.
    KXDB other(account.dir / "kx.sqlite3", false, false);
    constexpr int calls = 60;
    std::atomic<int> failures{0};
    std::atomic<int> cleared{0};
    auto writer = [&](KXDB& database, Mode mode) {
        for (int i = 0; i < calls; ++i) {
            try {
                database.visibility().setOverride(Type::agent, "codex", mode, i);
                // Clearing returns false when the other thread has already withdrawn the override.
                // Such calls change nothing and must stay out of the count.
                if (database.visibility().clearOverride(Type::agent, "codex", i))
                    ++cleared;
            } catch (const KXDBError&) {
                ++failures;
            }
        }
    };
    std::thread first([&] { writer(db, Mode::show); });
    std::thread second([&] { writer(other, Mode::hide); });
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    // Every set and every clear that withdrew the override raised the revision once: none of
    // them was counted from a row another writer had changed meanwhile.
    auto stored = TableRepository<VisibilityOverride>(db).get(Type::agent, std::string("codex"));
    ASSERT_TRUE(stored);
    // Creation gives revision 1 and each later change adds 1, so the revision equals the number of
    // effective writes. With 120 sets and, say, 100 successful clears it would be 220.
    EXPECT_EQ(stored->rev, 2 * calls + cleared.load());
    // Whichever thread creates the row does so in its first round, where i is 0, and reviving it
    // never changes the creation time.
    EXPECT_EQ(stored->createdMs, 0);
}

TEST_F(VisibilityTest, DecodingFailuresNameTheirColumn) {
    // Views replaced by ones that hand back text the decoders do not know.
    db.executeScript(R"(
        DROP VIEW v_module_visibility;
        CREATE VIEW v_module_visibility AS SELECT 'm' AS module_id, 'P' AS surfaces, 'tab' AS kind, 1 AS sort_order,
            0 AS has_data, 1 AS visible;
        DROP VIEW v_module_has_data;
        DROP VIEW v_usage_agent_tier;
        CREATE VIEW v_usage_agent_tier AS SELECT NULL AS machine_id, 'a' AS agent_id, NULL AS status,
            'plenty' AS tier, 0 AS has_quota;
        DROP VIEW v_setting_effective;
        CREATE VIEW v_setting_effective AS SELECT 'phone' AS surface, 'k' AS key, 'everyone' AS scope,
            'setting' AS backed_by, NULL AS value_json, 0 AS is_set;
        DROP VIEW v_agent_visibility;
        CREATE VIEW v_agent_visibility AS SELECT 'a' AS agent_id, 0 AS in_catalog, 1 AS def_enabled, 1000 AS sort_order,
            0 AS installed_any, 0 AS custom_configured, 0 AS used_before, 0 AS has_conversation,
            'maybe' AS override_mode, 1 AS visible, 0 AS startable;
        DROP VIEW v_visible_machine;
        CREATE VIEW v_visible_machine AS SELECT 'm' AS machine_id, NULL AS display_name, NULL AS last_seen_ms,
            NULL AS monitor_only, 0 AS connected, 0 AS has_conversation, 0 AS used_before;
    )");
    // The error leaves the table name empty and names the column, the unknown text and the
    // expected type. The tier error below names its view as well.
    EXPECT_EQ(errorOf([&] { visibility().allModules(); }),
              KXDBError::invalidEnumValue("", "kind", "tab", "ModuleDefKind"));
    EXPECT_EQ(errorOf([&] { visibility().usageTiers(); }),
              KXDBError::invalidEnumValue("v_usage_agent_tier", "tier", "plenty", "KXUsageTier.Tier"));
    EXPECT_EQ(errorOf([&] { visibility().effectiveSetting(SettingSurface::phone, "k"); }),
              KXDBError::invalidEnumValue("", "scope", "everyone", "SettingScope"));
    // An unknown override mode must fail and not pass as having no override, since that would
    // silently change what is shown.
    EXPECT_EQ(errorOf([&] { visibility().agent("a"); }),
              KXDBError::invalidEnumValue("", "override_mode", "maybe", "VisibilityOverrideMode"));
    // The column is NULL where a whole number is required, so it is reported as an invalid value
    // and not read as false. The empty name and last-seen time beside it are allowed.
    EXPECT_EQ(errorOf([&] { visibility().visibleMachines(); }),
              KXDBError::invalidValue("monitor_only", "INTEGER"));
}
