// Loading a snapshot from the account database's visibility views.

#include "db/KXDB.hpp"
#include "db/Visibility/KXVisibility.hpp"
#include "store/Visibility/VisibilityModuleCatalog.hpp"
#include "store/Visibility/VisibilitySnapshot.hpp"

#include <algorithm>

namespace zentrova::store {

namespace {

/// One "does any row exist" question; a failing query answers false.
bool exists(db::KXDB& database, const std::string& fromWhere) {
    try {
        // The argument is pasted into the SQL text unescaped, so it must be a fixed string; the
        // calls below pass only literals. The catch keeps a query that fails, for instance on an
        // absent table, from ending the whole load: that module just counts as having no data.
        return database.scalarInt64("SELECT EXISTS (SELECT 1 FROM " + fromWhere + ")").value_or(0) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

/// What the modules have to show when the database holds no module definitions.
std::map<std::string, bool> fallbackHasData(db::KXDB& database, const VisibilitySnapshot& snapshot) {
    // Keys are module ids, and load treats an id that is absent here as having no data. The
    // computers and agents are read from the snapshot, so both lists must be filled before this
    // call.
    std::map<std::string, bool> out;
    out["machines"] = !snapshot.machines.empty();
    out["agents"] = std::any_of(snapshot.allAgents.begin(), snapshot.allAgents.end(), [](const auto& a) {
        // An override settles the matter alone: an installed agent set to hide does not count, and
        // one set to show counts with no other fact. Without an override any one of the four facts
        // is enough.
        if (a.overrideMode)
            return *a.overrideMode == db::VisibilityOverrideMode::show;
        return a.installedAny || a.customConfigured || a.usedBefore || a.hasConversation;
    });
    out["archive"] = exists(database, "conversation_state WHERE archived = 1 AND deleted_ms IS NULL");
    out["trash"] = exists(database, "conversation WHERE trashed_ms IS NOT NULL AND deleted_ms IS NULL");
    out["hidden"] = exists(database, "conversation_state WHERE hidden = 1 AND deleted_ms IS NULL");
    out["mute_rules"] = exists(database, "notify_rule WHERE mode = 'none' OR muted_until_ms IS NOT NULL");
    out["approval_rules"] = exists(database, "approval_rule WHERE deleted_ms IS NULL");
    out["studio"] = exists(database, "conversation WHERE deleted_ms IS NULL");
    // Reuses the answer stored one line above instead of asking again. Moved before that line,
    // operator[] would insert false for "studio" and copy that.
    out["search"] = out["studio"];
    out["usage"] = exists(database, "v_usage_agent_tier WHERE tier = 'data'");
    out["quota"] = exists(database, "v_usage_agent_tier WHERE has_quota = 1");
    // json_extract returns a JSON true as 1, so a stored true passes the comparison. A missing row
    // or a JSON false leaves the module without data.
    out["watch"] =
        exists(database, "setting WHERE surface = 'phone' AND key = 'watch.paired' AND deleted_ms IS NULL "
                         "AND json_extract(value_json, '$') = 1");
    out["terminal_mirror"] =
        std::any_of(snapshot.allAgents.begin(), snapshot.allAgents.end(), [](const auto& a) {
            // Only an installation counts here; overrides and earlier use, which matter for
            // "agents", are not looked at.
            return a.installedAny && (a.agentID == "claude" || a.agentID == "codex" || a.agentID == "dsh");
        });
    return out;
}

// No value means that no override exists for the id, which callers must keep apart from an
// explicit show or hide.
std::optional<db::VisibilityOverrideMode> modeOf(const VisibilityOverrides::Map& map, const std::string& id) {
    auto found = map.find(id);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

} // namespace

VisibilityOverrides VisibilitySnapshot::readOverrides(db::KXDB& database) {
    VisibilityOverrides out;
    for (const auto& row :
         database.query("SELECT entity_type, entity_id, mode, deleted_ms FROM visibility_override "
                        "ORDER BY entity_type, entity_id")) {
        const std::string type = row.text("entity_type");
        const std::string id = row.text("entity_id");
        const std::string mode = row.text("mode");
        const bool deleted = row.optionalInt64("deleted_ms").has_value();
        // A withdrawn override stays in the table with deleted_ms set. Leaving it out makes the
        // entity behave as if it had never been overridden.
        if (deleted)
            continue;
        VisibilityOverrideRow parsed;
        parsed.entityType = type;
        parsed.entityID = id;
        parsed.mode = mode;
        out.apply(parsed);
    }
    return out;
}

VisibilitySnapshot VisibilitySnapshot::load(db::KXDB& database, const std::set<std::string>& onlineMachineIDs,
                                            const std::set<std::string>& pendingApprovalMachineIDs,
                                            const std::set<std::string>& runningMachineIDs,
                                            const std::string&) {
    VisibilitySnapshot out;
    // Must come first, because the computers and modules below look up their modes in these maps.
    out.overrides = readOverrides(database);
    const db::KXVisibility views = database.visibility();

    // The values are matched by position, and several neighbours are plain flags, so swapping two
    // would still compile. Online, pending and running state come from the caller's sets; the view
    // supplies the stored facts.
    for (const auto& m : views.visibleMachines())
        out.machines.push_back(
            {m.machineID, m.displayName, m.lastSeenMs, onlineMachineIDs.contains(m.machineID), m.monitorOnly,
             pendingApprovalMachineIDs.contains(m.machineID), runningMachineIDs.contains(m.machineID),
             modeOf(out.overrides.machines, m.machineID)});

    // Agents bring their override mode in the view's row, unlike computers and modules, which take
    // it from out.overrides.
    for (const auto& a : views.allAgents())
        out.allAgents.push_back({a.agentID, a.displayName, a.inCatalog, a.defEnabled, a.sortOrder,
                                 a.installedAny, a.customConfigured, a.usedBefore, a.hasConversation,
                                 std::nullopt, a.overrideMode});

    const auto modules = views.allModules();
    if (!modules.empty()) {
        for (const auto& m : modules) {
            // A module that the catalog does not know is still listed, with its id as the label
            // and without the always-visible mark.
            const auto entry = VisibilityModuleCatalog::entry(m.moduleID);
            out.allModules.push_back({m.moduleID, entry ? entry->label : m.moduleID, m.surfaces, m.kind,
                                      m.sortOrder, entry && entry->alwaysVisible, m.hasData,
                                      modeOf(out.overrides.modules, m.moduleID)});
        }
    } else {
        // Reached only when the view returns no modules. By now the computers and agents are in
        // the snapshot, which fallbackHasData needs.
        const auto hasData = fallbackHasData(database, out);
        for (const auto& fact : VisibilityModuleCatalog::facts([&](const std::string& id) {
                 auto found = hasData.find(id);
                 return found != hasData.end() && found->second;
             }))
            out.allModules.push_back({fact.moduleID, fact.label, fact.surfaces, fact.kind, fact.sortOrder,
                                      fact.alwaysVisible, fact.hasData,
                                      modeOf(out.overrides.modules, fact.moduleID)});
    }

    for (const auto& u : views.usageTiers())
        out.usage.push_back({u.machineID, u.agentID, u.status,
                             u.tier == db::KXUsageTier::Tier::data ? VisibilityUsageRow::Tier::data
                                                                   : VisibilityUsageRow::Tier::statusOnly,
                             u.hasQuota});
    return out;
}

} // namespace zentrova::store
