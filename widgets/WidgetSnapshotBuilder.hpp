#pragma once
// Turns what the phone's sync engine knows (computers, sessions, pending approvals), the computers'
// usage snapshots and the scheduled tasks into the one snapshot the widgets show. Sessions and
// approvals are described by their agent only: no title, last line or request detail reaches a widget.

#include "kit/Sync/ApprovalSummary.hpp"
#include "kit/Sync/LiveListCounts.hpp"
#include "kit/Sync/MachineSummary.hpp"
#include "kit/Sync/SessionSummary.hpp"
#include "kit/Sync/SyncSnapshot.hpp"
#include "kit/Usage/UsageMachineSnapshot.hpp"
#include "widgets/WidgetSnapshot.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::widgets::WidgetSnapshotBuilder {

using IDSet = std::optional<std::set<std::string>>;

/// Absent sets mean no restriction. `timeZoneID` names the zone of the daily usage days; nothing means
/// the device's own.
WidgetSnapshot build(const std::vector<kit::MachineSummary>& machines,
                     const std::vector<kit::SessionSummary>& sessions,
                     const std::vector<kit::UsageMachineSnapshot>& usage,
                     const std::vector<WidgetScheduledItem>& scheduledItems,
                     const std::vector<kit::ApprovalSummary>& approvals, WidgetTime now,
                     const std::optional<kit::LiveListCounts>& counts = std::nullopt,
                     const IDSet& visibleAgentIDs = {}, const IDSet& visibleMachineIDs = {},
                     const std::optional<std::string>& timeZoneID = std::nullopt);
WidgetSnapshot build(const kit::SyncSnapshot& sync, const std::vector<kit::UsageMachineSnapshot>& usage,
                     const std::vector<WidgetScheduledItem>& scheduledItems, WidgetTime now,
                     const std::optional<kit::LiveListCounts>& counts = std::nullopt,
                     const IDSet& visibleAgentIDs = {}, const IDSet& visibleMachineIDs = {},
                     const std::optional<std::string>& timeZoneID = std::nullopt);

/// The same over lists of pointers into records the caller keeps.
WidgetSnapshot build(const std::vector<const kit::MachineSummary*>& machines,
                     const std::vector<const kit::SessionSummary*>& sessions,
                     const std::vector<kit::UsageMachineSnapshot>& usage,
                     const std::vector<WidgetScheduledItem>& scheduledItems,
                     const std::vector<kit::ApprovalSummary>& approvals, WidgetTime now,
                     const std::optional<kit::LiveListCounts>& counts, const IDSet& visibleAgentIDs,
                     const IDSet& visibleMachineIDs, const std::optional<std::string>& timeZoneID);

/// The earliest item firing now or later (the first of equal times); nothing when none does.
std::optional<WidgetScheduledItem> nextScheduled(const std::vector<WidgetScheduledItem>& items,
                                                 WidgetTime now);

/// The session's flavour lower-cased when it has one, else its kind's word.
std::string agentID(const kit::SessionSummary& session);
/// A kind's display name for the eight kind words, else the id itself.
std::string agentName(std::string_view agentID);
/// The display name trimmed, else the machine id.
std::string machineName(const kit::MachineSummary& machine);
/// The agents a computer reports installed, in the phone's start order.
std::vector<std::string> installedAgentIDs(const kit::MachineSummary& machine);
/// The phone's start order first, then the rest by text.
std::vector<std::string> sortedAgentIDs(std::vector<std::string> ids);
/// The tokens of the seven days up to today in the zone, oldest first, from a map of "yyyy-MM-dd" days.
std::vector<WidgetDayTokens> dailyTokens(const std::map<std::string, std::int64_t>& byDay, WidgetTime now,
                                         std::string_view timeZoneID);

} // namespace zentrova::widgets::WidgetSnapshotBuilder
