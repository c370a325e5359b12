/*
 * Reduces machines, sessions, approvals, usage snapshots and scheduled items to one
 * WidgetSnapshot. The build overloads end in the one taking pointers, which first drops what the
 * visibility sets exclude and then derives approvals, session rows, computers, totals and usage
 * from what is left. The counts share one status cache per build, while the session rows ask each
 * session for its display status. Counts handed in by the caller take the place of counted ones.
 * The working lists and the cache hold pointers into the caller's records, so these must stay in
 * place until build returns.
 */
#include "widgets/WidgetSnapshotBuilder.hpp"

#include "domain/Localization/AppCalendar.hpp"
#include "domain/Localization/Glossary.hpp"
#include "domain/StatusDerivation.hpp"
#include "kit/Agents/AgentCapabilities.hpp"
#include "kit/Agents/AgentCatalog.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Models/ApprovalExplainer.hpp"
#include "platform/text/Text.hpp"
#include "platform/text/ZoneCalendar.hpp"
#include "widgets/WidgetText.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace zentrova::widgets::WidgetSnapshotBuilder {

using domain::ConversationStatus;
using kit::ApprovalSummary;
using kit::MachineSummary;
using kit::SessionSummary;

namespace {

// Taken from the status rules' own threshold, so both change together. A running session whose
// last update is this old no longer counts as running.
constexpr std::int64_t widgetFreshMs = domain::StatusTiming::noUpdateStuckMs;
// Both limits apply after sorting: sessions keep the most recently updated, approvals the longest
// waiting.
constexpr std::size_t widgetMaxSessions = 20;
constexpr std::size_t widgetMaxApprovals = 10;

std::int64_t widgetMilliseconds(WidgetTime time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

WidgetTime widgetFromMilliseconds(std::int64_t ms) {
    return WidgetTime(std::chrono::duration_cast<WidgetTime::duration>(std::chrono::milliseconds(ms)));
}

// An update time of zero or less counts as fresh, and so does one ahead of nowMs, since the
// difference is then negative. An age of exactly widgetFreshMs is already stale.
bool widgetIsFresh(const SessionSummary& session, std::int64_t nowMs) {
    return session.updatedAt <= 0 || nowMs - session.updatedAt < widgetFreshMs;
}

// Each session's status, derived once per build: a build asks for it several times (totals, the
// computer's agents, its pending count), always with the session's own computer or none.
class WidgetStatuses {
public:
    // Only the first call for a session uses the machine; later calls return the stored result
    // whatever machine they pass. The returned reference stays valid while more sessions are
    // added, because unordered_map does not move its elements when it rehashes.
    const domain::ConversationStatusResolution& resolution(const SessionSummary& session,
                                                           const std::optional<MachineSummary>& machine) {
        const auto found = resolutions_.find(&session);
        if (found != resolutions_.end())
            return found->second;
        return resolutions_.emplace(&session, domain::StatusDerivation::derive(session.statusFacts(machine)))
            .first->second;
    }
    // A derivation without a status reads as idle, so such a session adds to neither waiting nor
    // running.
    ConversationStatus status(const SessionSummary& session, const std::optional<MachineSummary>& machine) {
        return resolution(session, machine).status.value_or(ConversationStatus::idle);
    }

private:
    // Keyed by address, not by session id: two copies of one session would be derived separately,
    // and a record must not move while the cache lives.
    std::unordered_map<const SessionSummary*, domain::ConversationStatusResolution> resolutions_;
};

struct WidgetTally {
    std::int64_t waiting = 0;
    std::int64_t running = 0;
};

// Waiting counts at any age, running only while fresh. A running session last updated exactly
// widgetFreshMs ago therefore adds to neither number.
void widgetCount(WidgetStatuses& statuses, WidgetTally& tally, const SessionSummary& session,
                 const std::optional<MachineSummary>& machine, std::int64_t nowMs) {
    const auto status = statuses.status(session, machine);
    if (status == ConversationStatus::needsYou)
        ++tally.waiting;
    else if (status == ConversationStatus::running && widgetIsFresh(session, nowMs))
        ++tally.running;
}

WidgetTally widgetCounts(WidgetStatuses& statuses, const std::vector<const SessionSummary*>& sessions,
                         const std::optional<MachineSummary>& machine, std::int64_t nowMs) {
    WidgetTally tally;
    for (const auto* session : sessions)
        widgetCount(statuses, tally, *session, machine, nowMs);
    return tally;
}

// Goes by the flags, not by the status as widgetCount does, so a computer's waiting number need
// not equal the sum over its agents. A session with both an approval and a question counts once;
// an ended one does not count.
std::int64_t widgetPendingCount(WidgetStatuses& statuses, const std::vector<const SessionSummary*>& sessions,
                                const std::optional<MachineSummary>& machine) {
    std::int64_t pending = 0;
    for (const auto* session : sessions) {
        const auto& flags = statuses.resolution(*session, machine).flags;
        if ((flags.hasApproval || flags.hasQuestion) && !flags.ended)
            ++pending;
    }
    return pending;
}

std::string widgetSessionTitle(std::string_view name) {
    return kit::KitResources::tr("%@ 会话", {std::string(name)});
}

// Lists the installed agents together with those that merely have sessions here. With codex
// installed and one claude session, both appear, claude with its installed flag false. The
// overrides replace only the computer's own two numbers; the numbers of each agent are still
// counted from the sessions.
WidgetComputer widgetComputer(WidgetStatuses& statuses, const MachineSummary& machine,
                              const std::vector<const SessionSummary*>& sessions, std::int64_t nowMs,
                              std::optional<std::int64_t> waitingOverride,
                              std::optional<std::int64_t> runningOverride) {
    std::map<std::string, WidgetTally> perAgent;
    // Wrapped once here, since passing the plain machine to the functions below would copy it into
    // a new optional on each call.
    const std::optional<MachineSummary> self = machine;
    // Indexing creates a zero tally at first sight of an agent, so an agent whose sessions are all
    // idle still gets its entry.
    for (const auto* session : sessions)
        widgetCount(statuses, perAgent[agentID(*session)], *session, self, nowMs);
    const auto installed = installedAgentIDs(machine);
    std::vector<std::string> ids = installed;
    for (const auto& [id, tally] : perAgent)
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    WidgetComputer computer;
    computer.id = machine.id;
    computer.name = machineName(machine);
    computer.isOnline = machine.isOnline;
    // An override of 0 is still an override: presence decides, not the value.
    computer.waiting = waitingOverride ? *waitingOverride : widgetPendingCount(statuses, sessions, self);
    computer.running =
        runningOverride ? *runningOverride : widgetCounts(statuses, sessions, self, nowMs).running;
    for (const auto& id : sortedAgentIDs(std::move(ids))) {
        const auto tally = perAgent.find(id);
        computer.agents.push_back({id, agentName(id),
                                   std::find(installed.begin(), installed.end(), id) != installed.end(),
                                   tally == perAgent.end() ? 0 : tally->second.waiting,
                                   tally == perAgent.end() ? 0 : tally->second.running});
    }
    return computer;
}

// A value outside the named statuses ends as idle.
WidgetSessionState widgetState(ConversationStatus status) {
    switch (status) {
    case ConversationStatus::running:
        return WidgetSessionState::working;
    case ConversationStatus::needsYou:
        return WidgetSessionState::waitingApproval;
    case ConversationStatus::done:
        return WidgetSessionState::ended;
    case ConversationStatus::idle:
        return WidgetSessionState::idle;
    case ConversationStatus::failed:
        return WidgetSessionState::failed;
    case ConversationStatus::offline:
        return WidgetSessionState::offline;
    case ConversationStatus::possiblyStuck:
        return WidgetSessionState::possiblyStuck;
    }
    return WidgetSessionState::idle;
}

// The sub-task text needs both a working state and at least one sub-agent. Working with 3 gives
// the text with 3 filled in; working with 0, or waiting with 3, gives the plain status word.
std::string widgetCurrentStep(WidgetSessionState state, std::int64_t subAgents) {
    if (state == WidgetSessionState::working && subAgents >= 1)
        return kit::KitResources::tr("%lld 个子任务运行中", {static_cast<long long>(subAgents)});
    return domain::Glossary::status(conversationStatus(state));
}

// The state comes from displayStatus with the current time, not from WidgetStatuses, so a row and
// the counts are worked out separately.
std::vector<WidgetSessionItem> widgetSessionItems(const std::vector<const SessionSummary*>& sessions,
                                                  const std::vector<const MachineSummary*>& machines,
                                                  std::int64_t nowMs) {
    // emplace keeps the first machine when two share an id.
    std::map<std::string, const MachineSummary*> byID;
    for (const auto* machine : machines)
        byID.emplace(machine->id, machine);
    // Sorts a copy, newest update first; the stable sort leaves sessions with equal times in the
    // order they came.
    auto sorted = sessions;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b) { return a->updatedAt > b->updatedAt; });
    // Cut only after the sort: of 25 sessions the 5 least recently updated drop out. The counts
    // run over the full list and are not affected.
    if (sorted.size() > widgetMaxSessions)
        sorted.resize(widgetMaxSessions);
    std::vector<WidgetSessionItem> items;
    for (const auto* session : sorted) {
        // Stays empty for a session without a computer or with one that is not in the list; its
        // state is then worked out without machine facts.
        std::optional<MachineSummary> machine;
        if (session->machineId)
            if (const auto found = byID.find(*session->machineId); found != byID.end())
                machine = *found->second;
        const auto state = widgetState(session->displayStatus(machine, nowMs));
        const auto id = agentID(*session);
        const auto name = agentName(id);
        items.push_back(WidgetSessionItem::make(session->id, widgetSessionTitle(name), id, name, state,
                                                widgetCurrentStep(state, session->runningSubagentCount()),
                                                std::nullopt, session->machineId,
                                                widgetFromMilliseconds(session->updatedAt)));
    }
    return items;
}

WidgetApprovalRisk widgetRisk(kit::ApprovalExplanation::Risk risk) {
    switch (risk) {
    case kit::ApprovalExplanation::Risk::normal:
        return WidgetApprovalRisk::normal;
    case kit::ApprovalExplanation::Risk::caution:
        return WidgetApprovalRisk::caution;
    case kit::ApprovalExplanation::Risk::danger:
        return WidgetApprovalRisk::danger;
    }
    // An unknown risk is shown as the highest one, not as harmless.
    return WidgetApprovalRisk::danger;
}

// Keeps pending approvals whose session is visible, oldest first, the reverse of the session rows.
// Of 12 the two newest are cut, so those waiting longest stay on show.
std::vector<WidgetApprovalItem> widgetApprovalItems(const std::vector<ApprovalSummary>& approvals,
                                                    const std::vector<const SessionSummary*>& sessions) {
    std::map<std::string, const SessionSummary*> byID;
    for (const auto* session : sessions)
        byID.emplace(session->id, session);
    std::vector<const ApprovalSummary*> kept;
    // The session check here also guarantees that byID.at below finds its entry; without it at()
    // would throw for an approval whose session was filtered out.
    for (const auto& approval : approvals)
        if (approval.status == kit::ApprovalSummaryStatus::pending && byID.contains(approval.sessionId))
            kept.push_back(&approval);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto* a, const auto* b) { return a->createdAt < b->createdAt; });
    if (kept.size() > widgetMaxApprovals)
        kept.resize(widgetMaxApprovals);
    std::vector<WidgetApprovalItem> items;
    for (const auto* approval : kept) {
        const auto agent = approval->agent;
        // The tool, its arguments and the session's path serve only to work out the risk; the item
        // carries the resulting level and a fixed text.
        const auto facts = kit::ApprovalExplainer::makeFacts(
            agent, approval->tool,
            kit::ApprovalExplainer::resolvedArguments(approval->arguments, approval->argumentsSummary));
        const auto risk = kit::ApprovalExplainer::risk(facts, byID.at(approval->sessionId)->path);
        // Taken from the approval's own agent, not from the session's flavour, so it can differ
        // from the id that agentID gives for the same session.
        const auto id = platform::text::lowercased(kit::syncAgentWire.name(approval->agent));
        const auto name = agentName(id);
        items.push_back(WidgetApprovalItem::make(approval->id, approval->sessionId, widgetSessionTitle(name),
                                                 id, name, kit::KitResources::tr("需要你审批"),
                                                 widgetRisk(risk),
                                                 widgetFromMilliseconds(approval->createdAt)));
    }
    return items;
}

// Adds up today's tokens and cost over the installed agents of the online computers. Offline
// computers are passed over entirely: they add neither to the expected agents nor to the lower
// bound. Whatever is missing from an online one marks the result as a lower bound instead of
// failing.
std::optional<WidgetUsageSummary>
widgetUsageSummary(const std::vector<const MachineSummary*>& machines,
                   const std::map<std::string, const kit::UsageSnapshotV2*>& usage, WidgetTime now,
                   std::string_view timeZoneID) {
    std::int64_t tokens = 0;
    double cost = 0;
    // These keep "nobody reported" apart from a reported sum of 0: without a report the field of
    // the summary stays unset.
    bool hasTokens = false;
    bool hasCost = false;
    bool lowerBound = false;
    WidgetUsageSummary summary;
    std::map<std::string, std::int64_t> byDay;
    for (const auto* machine : machines) {
        if (!machine->isOnline)
            continue;
        const auto expected = installedAgentIDs(*machine);
        const auto snapshot = usage.find(machine->id);
        // The agents of a computer without a snapshot are still expected. Two installed agents add
        // 2 to agentsExpected and 0 to agentsWithData, and the totals become a lower bound; with
        // none installed nothing changes.
        if (snapshot == usage.end()) {
            summary.agentsExpected += static_cast<std::int64_t>(expected.size());
            lowerBound = lowerBound || !expected.empty();
            continue;
        }
        for (const auto& id : expected) {
            ++summary.agentsExpected;
            const auto& sections = snapshot->second->agents;
            const auto section =
                std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s.agent == id; });
            // An agent without today's figures is skipped whole, so its earlier days do not enter
            // byDay either.
            if (section == sections.end() || !section->hasData() || !section->today) {
                lowerBound = true;
                continue;
            }
            // Counted before tokens and cost are looked at: an agent reporting only tokens has
            // data, yet its missing cost still makes the result a lower bound.
            ++summary.agentsWithData;
            const auto& today = *section->today;
            if (today.totalTokens) {
                tokens += *today.totalTokens;
                hasTokens = true;
            } else {
                lowerBound = true;
            }
            if (today.costUSD) {
                cost += *today.costUSD;
                hasCost = true;
            } else {
                lowerBound = true;
            }
            // A partial cost is added to the sum like a full one; only the mark tells that the
            // real sum may be higher.
            if (today.costPartial.value_or(false))
                lowerBound = true;
            // The first price date found wins, in the order of the computers and their sorted
            // agents.
            if (!summary.pricesAsOf)
                summary.pricesAsOf = section->pricesAsOf;
            // Points with the same start add up across agents and computers: 1200 and 300 tokens
            // for one day become 1500. The start text is the key dailyTokens looks up, so only
            // starts written as "yyyy-MM-dd" show up there.
            for (const auto& point : section->series)
                if (point.totalTokens)
                    byDay[point.start] += *point.totalTokens;
        }
    }
    // With no agent installed on an online computer there is nothing to report, which differs from
    // a summary without numbers.
    if (summary.agentsExpected == 0)
        return std::nullopt;
    if (hasTokens)
        summary.todayTokens = tokens;
    if (hasCost)
        summary.todayCostUSD = cost;
    summary.isLowerBound = lowerBound || summary.agentsWithData < summary.agentsExpected;
    summary.daily = dailyTokens(byDay, now, timeZoneID);
    return summary;
}

} // namespace

// An empty flavour counts as none. The result is compared as plain text with the ids of
// installedAgentIDs and of the visible agent set, so a difference in case would make two agents of
// one.
std::string agentID(const SessionSummary& session) {
    if (session.agentFlavor && !session.agentFlavor->empty())
        return platform::text::lowercased(*session.agentFlavor);
    return std::string(kit::syncAgentWire.name(session.agent));
}

std::string agentName(std::string_view id) {
    if (const auto kind = kit::syncAgent(id))
        return kit::AgentCapabilities::displayName(*kind);
    return std::string(id);
}

std::string machineName(const MachineSummary& machine) {
    if (machine.displayName) {
        auto trimmed = trimmedText(*machine.displayName);
        // A name made only of blanks is treated like a missing one.
        if (!trimmed.empty())
            return trimmed;
    }
    return machine.id;
}

// Absent flags count as not installed. Codex and claude are read from their own fields, the others
// from the availability map.
std::vector<std::string> installedAgentIDs(const MachineSummary& machine) {
    std::vector<std::string> ids;
    if (machine.codexAvailable.value_or(false))
        ids.emplace_back("codex");
    if (machine.claudeAvailable.value_or(false))
        ids.emplace_back("claude");
    if (machine.agentAvailability) {
        const auto& available = *machine.agentAvailability;
        for (const char* id : {"openclaw", "opencode", "hermes", "kimi", "dsh"})
            if (const auto found = available.find(id); found != available.end() && found->second)
                ids.emplace_back(id);
        // Adds agents that syncAgent does not know. A kind it does know but that the list above
        // lacks is left out, even when the map has it switched on.
        for (const auto& [id, on] : available)
            if (on && !kit::syncAgent(id) && std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
    }
    return sortedAgentIDs(std::move(ids));
}

// The order is copied once, on the first call, and kept for the life of the process. An id outside
// it gets the rank order.size(), behind all listed ones. If the order were codex, claude, then
// zed, claude, abc would come out as claude, abc, zed.
std::vector<std::string> sortedAgentIDs(std::vector<std::string> ids) {
    static const auto order = kit::AgentCatalog::phoneStartableOrderedIDs();
    const auto rank = [](const std::string& id) {
        const auto found = std::find(order.begin(), order.end(), id);
        return static_cast<std::size_t>(found - order.begin());
    };
    std::sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
        const auto ra = rank(a);
        const auto rb = rank(b);
        return ra != rb ? ra < rb : a < b;
    });
    // unique drops only neighbours, which suffices because the sort has put equal ids side by
    // side.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<WidgetDayTokens> dailyTokens(const std::map<std::string, std::int64_t>& byDay, WidgetTime now,
                                         std::string_view timeZoneID) {
    const auto nowMs = static_cast<double>(widgetMilliseconds(now));
    std::vector<WidgetDayTokens> days;
    // Offsets -6 to 0 give seven entries with today last: on 3 March of a non-leap year the first
    // is 25 February. Days are stepped through the zone's calendar, not by taking off 24 hours,
    // since a day can last 23 or 25 hours when the clocks change.
    for (std::int64_t offset = -6; offset <= 0; ++offset) {
        const auto moved = platform::text::ZoneCalendar::addingDays(nowMs, offset, "gregorian", timeZoneID);
        // Should the shift give no result, the current moment stands in, so the list still has
        // seven entries.
        const auto day = platform::text::ZoneCalendar::gregorianDay(
            static_cast<std::int64_t>(moved.value_or(nowMs)), timeZoneID);
        // The usual ten characters and the terminator take 11 bytes; snprintf cuts a longer text
        // instead of writing past the end.
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
        // A day missing from the map gets no value rather than 0, so "unknown" stays apart from
        // "nothing used".
        const auto found = byDay.find(text);
        days.push_back(
            {text, found == byDay.end() ? std::nullopt : std::optional<std::int64_t>(found->second)});
    }
    return days;
}

std::optional<WidgetScheduledItem> nextScheduled(const std::vector<WidgetScheduledItem>& items,
                                                 WidgetTime now) {
    // Points into items, so only the winner is copied. At 10:00, with items at 9:59, 10:30 and
    // 10:00, the last one wins.
    const WidgetScheduledItem* next = nullptr;
    for (const auto& item : items)
        if (item.fireAt >= now && (next == nullptr || item.fireAt < next->fireAt))
            next = &item;
    if (next == nullptr)
        return std::nullopt;
    return *next;
}

WidgetSnapshot build(const std::vector<MachineSummary>& machines, const std::vector<SessionSummary>& sessions,
                     const std::vector<kit::UsageMachineSnapshot>& usage,
                     const std::vector<WidgetScheduledItem>& scheduledItems,
                     const std::vector<ApprovalSummary>& approvals, WidgetTime now,
                     const std::optional<kit::LiveListCounts>& counts, const IDSet& visibleAgentIDs,
                     const IDSet& visibleMachineIDs, const std::optional<std::string>& timeZoneID) {
    std::vector<const MachineSummary*> machinePointers;
    for (const auto& machine : machines)
        machinePointers.push_back(&machine);
    std::vector<const SessionSummary*> sessionPointers;
    for (const auto& session : sessions)
        sessionPointers.push_back(&session);
    return build(machinePointers, sessionPointers, usage, scheduledItems, approvals, now, counts,
                 visibleAgentIDs, visibleMachineIDs, timeZoneID);
}

WidgetSnapshot build(const std::vector<const MachineSummary*>& machines,
                     const std::vector<const SessionSummary*>& sessions,
                     const std::vector<kit::UsageMachineSnapshot>& usage,
                     const std::vector<WidgetScheduledItem>& scheduledItems,
                     const std::vector<ApprovalSummary>& approvals, WidgetTime now,
                     const std::optional<kit::LiveListCounts>& counts, const IDSet& visibleAgentIDs,
                     const IDSet& visibleMachineIDs, const std::optional<std::string>& timeZoneID) {
    const auto nowMs = widgetMilliseconds(now);
    // visibleIDs holds only computers that are both allowed and present in the list; an allowed id
    // without a record is not in it.
    std::vector<const MachineSummary*> visibleMachines;
    std::set<std::string> visibleIDs;
    for (const auto* machine : machines)
        if (!visibleMachineIDs || visibleMachineIDs->contains(machine->id)) {
            visibleMachines.push_back(machine);
            visibleIDs.insert(machine->id);
        }
    std::vector<const SessionSummary*> visibleSessions;
    for (const auto* session : sessions) {
        // A session without a computer passes the computer filter, as there is no id to test.
        if (visibleMachineIDs && session->machineId && !visibleMachineIDs->contains(*session->machineId))
            continue;
        // The agent set also tightens the computer rule: a session naming a computer that is not
        // listed is dropped. Without an agent set it stays and is counted among the loose sessions
        // below.
        if (visibleAgentIDs && !((!session->machineId || visibleIDs.contains(*session->machineId)) &&
                                 visibleAgentIDs->contains(agentID(*session))))
            continue;
        visibleSessions.push_back(session);
    }
    // For two snapshots of one computer the first is kept.
    std::map<std::string, const kit::UsageSnapshotV2*> usageByMachine;
    for (const auto& entry : usage)
        if (!visibleMachineIDs || visibleMachineIDs->contains(entry.machineId))
            usageByMachine.emplace(entry.machineId, &entry.snapshot);

    WidgetSnapshot snapshot;
    snapshot.generatedAt = now;
    snapshot.approvals = widgetApprovalItems(approvals, visibleSessions);
    snapshot.sessions = widgetSessionItems(visibleSessions, visibleMachines, nowMs);
    WidgetStatuses statuses;
    WidgetTally totals;
    for (const auto* machine : visibleMachines) {
        std::vector<const SessionSummary*> own;
        // An absent machineId compares unequal to any id, so sessions without a computer land in
        // no own list.
        for (const auto* session : visibleSessions)
            if (session->machineId == machine->id)
                own.push_back(session);
        std::optional<std::int64_t> waitingOverride;
        std::optional<std::int64_t> runningOverride;
        // A computer missing from the given counts keeps an empty override, and widgetComputer
        // then counts its sessions.
        if (counts) {
            if (const auto found = counts->waitingByMachine.find(machine->id);
                found != counts->waitingByMachine.end())
                waitingOverride = found->second;
            if (const auto found = counts->runningByMachine.find(machine->id);
                found != counts->runningByMachine.end())
                runningOverride = found->second;
        } else {
            // The totals are gathered by status, whereas the computer's waiting number below goes
            // by the pending flags.
            const auto tally = widgetCounts(statuses, own, *machine, nowMs);
            totals.waiting += tally.waiting;
            totals.running += tally.running;
        }
        snapshot.computers.push_back(
            widgetComputer(statuses, *machine, own, nowMs, waitingOverride, runningOverride));
        if (machine->isOnline)
            ++snapshot.computersOnline;
    }
    snapshot.computersTotal = static_cast<std::int64_t>(visibleMachines.size());
    if (counts) {
        snapshot.waitingCount = counts->waiting;
        snapshot.runningCount = counts->running;
    } else {
        // Sessions without a listed computer belong to no row but still count in the totals: two
        // running on computers and one loose give a runningCount of 3. They are resolved without a
        // machine, and no earlier step has cached them with one.
        std::vector<const SessionSummary*> loose;
        for (const auto* session : visibleSessions)
            if (!session->machineId || !visibleIDs.contains(*session->machineId))
                loose.push_back(session);
        const auto tally = widgetCounts(statuses, loose, std::nullopt, nowMs);
        snapshot.waitingCount = totals.waiting + tally.waiting;
        snapshot.runningCount = totals.running + tally.running;
    }
    const auto zone = timeZoneID ? *timeZoneID : domain::AppCalendar::current().timeZoneID;
    snapshot.usage = widgetUsageSummary(visibleMachines, usageByMachine, now, zone);
    // Scheduled items are not narrowed by the visibility sets.
    snapshot.nextScheduled = nextScheduled(scheduledItems, now);
    return snapshot;
}

WidgetSnapshot build(const kit::SyncSnapshot& sync, const std::vector<kit::UsageMachineSnapshot>& usage,
                     const std::vector<WidgetScheduledItem>& scheduledItems, WidgetTime now,
                     const std::optional<kit::LiveListCounts>& counts, const IDSet& visibleAgentIDs,
                     const IDSet& visibleMachineIDs, const std::optional<std::string>& timeZoneID) {
    return build(sync.machines, sync.sessions, usage, scheduledItems, sync.approvals, now, counts,
                 visibleAgentIDs, visibleMachineIDs, timeZoneID);
}

} // namespace zentrova::widgets::WidgetSnapshotBuilder
