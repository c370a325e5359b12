/*
 * Gathers what this computer knows about itself into one VisibilityInput and hands it to
 * VisibilityDerivation. Agents come from the catalog, the usage sections and the installed set;
 * modules are switched on by the data that exists for them. Usage rows are added only while
 * reporting is on, and stored overrides are read only when the caller passes none. The helpers at
 * the top decide which sections and quota windows count as data.
 */
#include "app/System/ComputerVisibility.hpp"

#include "kit/Agents/AgentCatalog.hpp"
#include "store/Conversation/KXStoreProvider.hpp"
#include "store/Visibility/VisibilityAgentCatalogSeed.hpp"
#include "store/Visibility/VisibilityDerivation.hpp"
#include "store/Visibility/VisibilityModuleCatalog.hpp"

#include <algorithm>
#include <chrono>

namespace zentrova::app {

using namespace store;

namespace {

bool macVisibilityHealthy(const kit::UsageAgentSection& section) {
    return section.status == kit::UsageAgentStatus::ok || section.status == kit::UsageAgentStatus::partial;
}

// A window without the flag counts as real.
bool macVisibilityRealWindow(const kit::UsageQuotaWindow& window) {
    return !window.isPlaceholder.value_or(false);
}

// Known windows are a subset of real ones: a placeholder is never known, and a real window without
// usageKnown is taken as known.
bool macVisibilityKnownWindow(const kit::UsageQuotaWindow& window) {
    return macVisibilityRealWindow(window) && window.usageKnown.value_or(true);
}

VisibilityOverrides macVisibilityStoredOverrides(const KXStoreProvider& storeProvider) {
    try {
        if (const auto database = storeProvider.current())
            return VisibilitySnapshot::readOverrides(*database);
    } catch (const std::exception&) {
        // An unreadable override table hides nothing.
    }
    return {};
}

} // namespace

VisibilitySnapshot ComputerVisibility::snapshot(const std::string& machineID, const std::string& host,
                                                const std::set<std::string>& installedAgentIDs,
                                                const std::optional<kit::UsageSnapshotV2>& usage,
                                                bool usageReportingEnabled,
                                                const std::optional<VisibilityOverrides>& overrides,
                                                const KXStoreProvider& storeProvider) {
    // An empty id becomes "mac" once, here, so the agent, usage and machine facts below all carry
    // the same id.
    const std::string machine = machineID.empty() ? "mac" : machineID;
    // Gives the conditional below a second const vector to refer to, so the snapshot's sections
    // are used in place and not copied.
    static const std::vector<kit::UsageAgentSection> none;
    const auto& sections = usage ? usage->agents : none;
    const auto& catalog = kit::AgentCatalog::entries();

    VisibilityInput input;
    std::set<std::string> seen;
    // Adds an agent once; a later call with the same id changes nothing. The order of the three
    // loops below therefore decides which call supplies the catalog index.
    auto addAgent = [&](const std::string& id, std::optional<std::int64_t> catalogIndex) {
        if (!seen.insert(id).second)
            return;
        VisibilityAgentFact fact;
        fact.agentID = id;
        fact.displayName = kit::AgentCatalog::displayName(id);
        fact.inCatalog = kit::AgentCatalog::entry(id).has_value();
        fact.defEnabled = true;
        fact.sortOrder = VisibilityAgentCatalogSeed::order(id);
        // Agents without a seeded order follow the catalog, then the order of discovery. With 5
        // catalog entries, the unlisted one at index 2 gets unlistedOrder + 2, and the first agent
        // from outside, added when 5 are present, gets unlistedOrder + 10.
        if (fact.sortOrder == VisibilityAgentCatalogSeed::unlistedOrder)
            fact.sortOrder += catalogIndex ? *catalogIndex
                                           : static_cast<std::int64_t>(catalog.size() + input.agents.size());
        if (installedAgentIDs.count(id))
            fact.installedMachineIDs.insert(machine);
        // Only an ok or partial section proves use; a section with another status still adds the
        // agent but leaves this false.
        fact.usedBefore =
            std::any_of(sections.begin(), sections.end(), [&id](const kit::UsageAgentSection& s) {
                return s.agent == id && macVisibilityHealthy(s);
            });
        fact.readiness = VisibilityReadiness::ready;
        input.agents.push_back(std::move(fact));
    };
    // The catalog goes first so that its agents keep their index even when they are also installed
    // or have usage.
    for (std::size_t i = 0; i < catalog.size(); ++i)
        addAgent(catalog[i].id, static_cast<std::int64_t>(i));
    for (const auto& section : sections)
        addAgent(section.agent, std::nullopt);
    for (const auto& id : installedAgentIDs)
        addAgent(id, std::nullopt);

    // Module ids that have something to show. "machines" is always among them, because this
    // computer is itself a machine.
    std::set<std::string> withData{"machines"};
    if (installedAgentIDs.count("claude") || installedAgentIDs.count("codex") ||
        installedAgentIDs.count("dsh"))
        withData.insert("terminal_mirror");
    if (!sections.empty() || !installedAgentIDs.empty())
        withData.insert("agents");
    for (const auto& section : sections) {
        const bool anyReal =
            std::any_of(section.windows.begin(), section.windows.end(), macVisibilityRealWindow);
        // A section in another state still counts for "usage" if it holds a real window. If that
        // window's usage is unknown, "quota" stays out.
        if (macVisibilityHealthy(section) || anyReal)
            withData.insert("usage");
        if (std::any_of(section.windows.begin(), section.windows.end(), macVisibilityKnownWindow))
            withData.insert("quota");
    }

    // Turning reporting off removes these rows only; the sections have already contributed agents
    // and usedBefore above.
    if (usageReportingEnabled)
        for (const auto& section : sections) {
            VisibilityUsageFact fact;
            fact.machineID = machine;
            fact.agentID = section.agent;
            fact.status = std::string(kit::rawValue(section.status));
            fact.hasKnownQuotaWindow =
                std::any_of(section.windows.begin(), section.windows.end(), macVisibilityKnownWindow);
            fact.hasDataWindow =
                std::any_of(section.windows.begin(), section.windows.end(), macVisibilityRealWindow);
            input.usage.push_back(std::move(fact));
        }

    // Overrides passed in replace the stored ones completely, even when they are empty; the two
    // are not merged.
    input.overrides = overrides ? *overrides : macVisibilityStoredOverrides(storeProvider);

    VisibilityMachineFact machineFact;
    machineFact.machineID = machine;
    machineFact.displayName = host;
    // The machine is described as seen at this moment, confirmed and online, without asking
    // anything outside.
    machineFact.lastSeenMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    machineFact.confirmedByServer = true;
    machineFact.isOnline = true;
    input.machines.push_back(std::move(machineFact));

    input.modules = VisibilityModuleCatalog::facts([&](const std::string& id) {
        // "usage" and "quota" may be in withData from an earlier snapshot, so the setting has to
        // be tested before the set.
        if (!usageReportingEnabled && (id == "usage" || id == "quota"))
            return false;
        return withData.count(id) > 0;
    });
    return VisibilityDerivation::derive(input);
}

} // namespace zentrova::app
