/*
 * Turns a set of optional inputs into the data the menu bar dashboard shows. Agent rows come
 * first, built-in agents before those known only from usage sections, because the usage summary is
 * then limited to the agents that got a row. Permission chips, connection and account details are
 * filled in independently of the rows. The inputs are only read, and an absent one acts like an
 * empty one.
 */
#include "app/Dashboard/MenuBarDashboardBuilder.hpp"

#include "app/Localization/AppResources.hpp"
#include "kit/Usage/UsageAgentID.hpp"

#include <unordered_set>

namespace zentrova::app {

// An agent that needs an upgrade or a login still counts as installed and so keeps its row.
bool MenuBarDashboardBuilder::isInstalled(const InstallationState& state) {
    using Kind = InstallationState::Kind;
    return state.kind == Kind::available || state.kind == Kind::upgradeRequired ||
           state.kind == Kind::loginMissing;
}

// A daemon in the disconnected state is shown as connecting, like one that is starting; only the
// kinds not listed here show as disconnected.
MenuBarConnection MenuBarDashboardBuilder::connection(const DaemonState& state) {
    using Kind = DaemonState::Kind;
    switch (state.kind) {
    case Kind::running:
    case Kind::external:
        return MenuBarConnection::connected;
    case Kind::restarting:
    case Kind::starting:
    case Kind::disconnected:
        return MenuBarConnection::connecting;
    default:
        return MenuBarConnection::disconnected;
    }
}

MenuBarDashboardData MenuBarDashboardBuilder::build(const MenuBarDashboardInputs& in, kit::UsageDate now,
                                                    const domain::AppCalendar& calendar) {
    // Static, so that the references below have something lasting to refer to when an input is
    // absent.
    static const std::vector<kit::UsageAgentSection> noSections;
    static const store::VisibilitySnapshot noVisibility;
    static const DependencySnapshot noDependencies;
    static const std::set<std::string> noneLive;
    const auto& sections = in.sections ? *in.sections : noSections;
    const auto& shown = in.visibility ? *in.visibility : noVisibility;
    const auto& installs = in.dependencies ? *in.dependencies : noDependencies;
    const auto& live = in.liveAgentIDs ? *in.liveAgentIDs : noneLive;
    // An empty agent list means that no choice is known, and then nothing is hidden.
    const bool filtering = !shown.allAgents.empty();

    auto sectionOf = [&sections](const std::string& id) -> const kit::UsageAgentSection* {
        for (const auto& section : sections)
            if (section.agent == id)
                return &section;
        return nullptr;
    };
    // Gives no value, rather than 0, when there is no section or no entry for today in the
    // calendar's time zone.
    auto freshToday = [&](const kit::UsageAgentSection* section) -> std::optional<std::int64_t> {
        if (!section)
            return std::nullopt;
        const auto today = section->currentToday(now, calendar.timeZoneID);
        return today ? today->freshTokens() : std::nullopt;
    };

    MenuBarDashboardData data;
    std::unordered_set<std::string> known;
    for (const auto agent : AgentCLIs::all()) {
        auto id = AgentCLIs::rawValue(agent);
        // Recorded before the checks that may skip the agent; otherwise a hidden or uninstalled
        // built-in agent with a section would come back through the second loop.
        known.insert(id);
        if (!isInstalled(installs[agent]) || (filtering && !shown.isVisibleAgent(id)))
            continue;
        const auto* section = sectionOf(id);
        // Worked out before the row is built, since the id is moved into it.
        const auto state = MenuBarAggregator::agentState(section, live.count(id) > 0, now);
        data.agents.push_back({std::move(id), AgentCLIs::displayName(agent), state, freshToday(section)});
    }
    // Adds agents outside the built-in list. They have no installation state to check, so a
    // section with status ok is required instead; a built-in agent gets its row even without a
    // section.
    for (const auto& section : sections) {
        if (known.count(section.agent) || section.status != kit::UsageAgentStatus::ok)
            continue;
        if (filtering && !shown.isVisibleAgent(section.agent))
            continue;
        data.agents.push_back({section.agent,
                               section.agent.empty() ? AppResources::tr("自定义") : section.agent,
                               MenuBarAggregator::agentState(&section, live.count(section.agent) > 0, now),
                               freshToday(&section)});
    }

    data.usageReportingOn = in.usageReportingEnabled;
    if (in.usageReportingEnabled) {
        std::unordered_set<std::string> rows;
        for (const auto& row : data.agents)
            rows.insert(row.id);
        // No value means no usage filter, which differs from an empty set that would let nothing
        // through. With rows a and b and only b allowed, the summary covers b, provided its status
        // is ok.
        std::optional<std::set<std::string>> allowed;
        if (!shown.usage.empty())
            allowed = shown.usageAgentIDs();
        std::vector<const kit::UsageAgentSection*> usageSections;
        for (const auto& section : sections)
            if (rows.count(section.agent) && (!allowed || allowed->count(section.agent)) &&
                section.status == kit::UsageAgentStatus::ok)
                usageSections.push_back(&section);
        data.usage = MenuBarAggregator::usage(usageSections, now, calendar);
        // The quota gets all sections, not the filtered ones, so hiding an agent's row does not
        // take its section away here.
        data.quota = kit::UsageQuotaSection::make(
            sections, {kit::UsageAgentID::connectable.begin(), kit::UsageAgentID::connectable.end()},
            in.usageInstalledAgentIDs, now);
    }

    // A chip for each permission this desktop asks for: one it does not need is neither granted nor
    // missing, and has none.
    const auto* accessibility = in.permissions ? in.permissions->item("accessibility") : nullptr;
    // A permission missing from the inputs counts as unknown, which still produces a chip, marked
    // as not granted.
    const auto accessibilityState = accessibility ? accessibility->state : PermissionState::unknown;
    data.permissions.clear();
    if (accessibilityState != PermissionState::notNeeded)
        data.permissions.push_back({MenuBarPermissionKind::accessibility, AppResources::tr("辅助功能"),
                                    accessibilityState == PermissionState::granted});
    if (in.fullDiskAccess != PermissionState::notNeeded)
        data.permissions.push_back({MenuBarPermissionKind::diskAccess, AppResources::tr("磁盘访问"),
                                    in.fullDiskAccess == PermissionState::granted});
    data.computerName = in.computerName;
    data.latencyMs = in.latencyMs;
    data.connection = connection(in.daemonState);
    // True only for the pair (true, false); an absent pair gives false.
    data.terminalNotifyOff = in.terminalMirror && in.terminalMirror->first && !in.terminalMirror->second;
    // Without credentials the address is left unset, even if the inputs still carry one.
    if (in.credentialsExist)
        data.accountEmailMasked = in.accountEmailMasked;
    return data;
}

} // namespace zentrova::app
