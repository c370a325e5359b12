#pragma once
// What the phone sends its watch: the computers with their counts, cards for pending approvals, open
// questions and one recently finished session, a row per session and the voice reply's target; and
// the last agent reply of one session. Pure: the caller delivers the snapshot. Every free text bound
// for the wrist passes the widget sanitiser.

#include "kit/Messages/ChatItem.hpp"
#include "kit/Models/AgentStateValue.hpp"
#include "kit/Models/ApprovalExplanation.hpp"
#include "kit/Sync/ApprovalSummary.hpp"
#include "kit/Sync/LiveListCounts.hpp"
#include "kit/Sync/MachineSummary.hpp"
#include "kit/Sync/SessionSummary.hpp"
#include "kit/Sync/SyncSnapshot.hpp"
#include "watchkit/WatchReplyContent.hpp"
#include "watchkit/WatchSnapshot.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::widgets {

namespace WatchSnapshotBuilder {

using ReadOnlyReason = std::function<std::optional<std::string>(const kit::SessionSummary&)>;
using Machines = std::map<std::string, const kit::MachineSummary*>;
using IDSet = std::optional<std::set<std::string>>;

std::string readOnlyMirrorNote();
std::string questionNote();
std::string planNote();
std::string openClawNote();
inline constexpr std::size_t commandLimit = 140;
inline constexpr std::chrono::seconds finishedWindow{1800};

struct Question {
    std::string text;
    std::vector<std::string> options;
};

watch::WatchSnapshot
build(const kit::SyncSnapshot& sync, std::string scope, const std::set<std::string>& hiddenSessionIDs,
      const ReadOnlyReason& readOnlyReason, const ReadOnlyReason& dictationReadOnlyReason,
      const watch::WatchVoicePreference& voicePreference, const std::optional<std::string>& pinnedProjectName,
      watch::WatchTime now, const std::optional<kit::LiveListCounts>& counts = std::nullopt,
      const IDSet& visibleAgentIDs = {}, const IDSet& visibleMachineIDs = {});

/// The card of one pending approval of `session`.
watch::WatchApprovalItem item(const kit::ApprovalSummary& approval, const kit::SessionSummary& session,
                              const Machines& machines, const ReadOnlyReason& readOnlyReason);
/// The most recently updated session that finished its turn within the window and can be answered.
std::optional<watch::WatchApprovalItem> finishedItem(const std::vector<const kit::SessionSummary*>& sessions,
                                                     const Machines& machines,
                                                     const ReadOnlyReason& readOnlyReason,
                                                     watch::WatchTime now);
watch::WatchSessionItem sessionItem(const kit::SessionSummary& session, const Machines& machines,
                                    const ReadOnlyReason& readOnlyReason, std::int64_t nowMs);
/// The pinned voice session is no longer among the visible sessions.
bool watchDefaultIsGone(const kit::SyncSnapshot& sync, const std::set<std::string>& hiddenSessionIDs,
                        const std::optional<std::string>& pinnedSessionID);

std::optional<Question> firstQuestion(const std::optional<kit::AgentStateValue>& arguments);
bool isQuestionTool(std::string_view tool);
bool isPlanTool(std::string_view tool);
/// The command, path or address the approval is about, sanitised; empty when nothing is left.
std::string commandText(const kit::ApprovalSummary& approval);
std::optional<std::string> riskNote(const kit::ApprovalExplanation& explanation);

} // namespace WatchSnapshotBuilder

namespace WatchReplySource {
/// The last finished agent reply (before the running turn's question, while one runs) and the user
/// message it answered, both capped.
watch::WatchReplyContent content(std::string sessionId, const std::vector<kit::ChatItem>& messages,
                                 bool turnRunning);
} // namespace WatchReplySource

} // namespace zentrova::widgets
