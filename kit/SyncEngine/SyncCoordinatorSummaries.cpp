// The session list and the approval inbox as the phone shows them, derived again from the engine's
// state after every change; the first user text, last agent reply and last message time of a
// session; and the timer that ends a session's "thinking" state when no further activity comes.

#include "kit/Prefs/PurgedSessions.hpp"
#include "kit/Sync/ConversationListJournal.hpp"
#include "kit/Sync/ResultOnlyText.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

constexpr std::string_view newSessionTitle = "新会话";
constexpr std::string_view unreadableSessionTitle = "无法解密的会话";
constexpr std::string_view endedSessionReason = "会话已结束";

/// The last `limit` user-perceived characters of `text`.
std::string lastCharacters(const std::string& text, std::size_t limit) {
    // A character is at least one byte, so a text of `limit` bytes or fewer fits whole.
    if (text.size() <= limit)
        return text;
    auto characters = platform::text::characters(text);
    if (characters.size() <= limit)
        return text;
    std::string tail;
    for (auto it = characters.end() - static_cast<std::ptrdiff_t>(limit); it != characters.end(); ++it)
        tail += *it;
    return tail;
}

bool isQueuedRow(const TimelineMessage& row) {
    return row.seq == TimelineMessage::outboxSeq;
}

ApprovalSummaryStatus completedStatus(const std::optional<std::string>& status) {
    if (status == "approved")
        return ApprovalSummaryStatus::approved;
    if (status == "denied")
        return ApprovalSummaryStatus::denied;
    if (status == "canceled")
        return ApprovalSummaryStatus::canceled;
    return ApprovalSummaryStatus::expired;
}

/// The daemon's description as the inbox shows it; nothing when it is not an object.
std::optional<AgentApprovalSummary> approvalDescription(const std::optional<AgentStateValue>& summary) {
    if (!summary)
        return std::nullopt;
    try {
        return AgentApprovalSummary::decode(summary->encode());
    } catch (...) {
        return std::nullopt;
    }
}

std::int64_t epochMilliseconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

/// The list fields whose change makes the saved list cache stale.
bool sameListFacts(const SessionSummary& a, const SessionSummary& b) {
    return a.id == b.id && a.title == b.title && a.summaryText == b.summaryText &&
           a.firstUserText == b.firstUserText && a.lastAgentText == b.lastAgentText &&
           a.lastMessageAt == b.lastMessageAt && a.lastReplySeq == b.lastReplySeq &&
           a.pendingApprovalCount == b.pendingApprovalCount &&
           a.encryptionUnavailable == b.encryptionUnavailable;
}

/// Walks a map keyed by session id in step with the records' ascending ids: each lookup moves on
/// from the last one instead of searching the whole map.
template <typename Map>
class InStep {
public:
    explicit InStep(const Map& map)
        : it_(map.begin())
        , end_(map.end()) {}
    const typename Map::mapped_type* at(const std::string& id) {
        while (it_ != end_ && it_->first < id)
            ++it_;
        return it_ != end_ && it_->first == id ? &it_->second : nullptr;
    }

private:
    typename Map::const_iterator it_;
    typename Map::const_iterator end_;
};

class InStepSet {
public:
    explicit InStepSet(const std::set<std::string>& set)
        : it_(set.begin())
        , end_(set.end()) {}
    bool contains(const std::string& id) {
        while (it_ != end_ && *it_ < id)
            ++it_;
        return it_ != end_ && *it_ == id;
    }

private:
    std::set<std::string>::const_iterator it_;
    std::set<std::string>::const_iterator end_;
};

bool thinkingNow(const SessionActivity* activity, std::chrono::system_clock::time_point now) {
    return activity != nullptr && activity->thinking &&
           now - activity->receivedAt < SyncCoordinator::thinkingWindow;
}

/// The last agent reply from what the engine holds of one session (each piece null when absent).
std::optional<std::string> lastAgentTextOf(bool unreadable, bool running, const SessionMetadata* metadata,
                                           const std::vector<TimelineMessage>* open, const std::int64_t* last,
                                           const SyncCoordinator::LiveAgentText* live) {
    if (unreadable)
        return std::nullopt;
    const SessionMetadata::ReplyPreview* preview =
        !running && metadata != nullptr && metadata->replyPreview ? &*metadata->replyPreview : nullptr;
    if (open != nullptr) {
        if (preview != nullptr && (last != nullptr ? *last < preview->seq : preview->seq > 0))
            return preview->text;
        if (const auto* reply = ResultOnlyText::lastFinalReply(*open, !running))
            return lastCharacters(reply->text, SyncCoordinator::liveAgentTextLimit);
        return std::nullopt;
    }
    if (running)
        return std::nullopt;
    if (preview == nullptr)
        return live == nullptr ? std::nullopt : std::optional<std::string>(live->text);
    if (live != nullptr)
        return live->seq < preview->seq ? preview->text : live->text;
    if (preview->seq > 0)
        return preview->text;
    return std::nullopt;
}

/// The last message time from what the engine holds of one session (each piece null when absent).
std::optional<std::int64_t> messageTimeOf(bool unreadable, const SessionMetadata* metadata,
                                          const SyncCoordinator::LiveAgentText* live,
                                          const std::vector<TimelineMessage>* open) {
    if (unreadable)
        return std::nullopt;
    std::int64_t baseSeq = 0;
    std::optional<std::int64_t> baseTime;
    if (metadata != nullptr && metadata->replyPreview && metadata->replyPreview->createdAt) {
        baseSeq = metadata->replyPreview->seq;
        baseTime = metadata->replyPreview->createdAt;
    }
    if (live != nullptr && live->seq > baseSeq && live->createdAt > 0) {
        baseSeq = live->seq;
        baseTime = live->createdAt;
    }
    if (open != nullptr)
        for (auto row = open->rbegin(); row != open->rend(); ++row) {
            if (isQueuedRow(*row))
                continue;
            if (row->seq <= baseSeq)
                break;
            if (row->createdAt >= 1 && !row->isEncryptedPlaceholder &&
                (row->role == TimelineRole::user || row->role == TimelineRole::agent) && !row->text.empty())
                return row->createdAt;
        }
    return baseTime;
}

} // namespace

/// The summaries of the last rebuild by session id: what each was built from and its place in the
/// snapshot. A session whose inputs compare equal keeps its summary (moved, not built again); one
/// with an open timeline is built every time, as the timeline's rows are inputs too. It also holds
/// what a rebuild of the touched sessions alone relies on (`Guard`), and builds one session's
/// summary and approvals for both kinds of rebuild.
struct SyncCoordinator::SummaryReuse {
    struct Inputs {
        Session record;
        std::optional<SessionMetadata> metadata;
        std::optional<AgentState> agentState;
        std::optional<SessionUnreadableReason> unreadable;
        std::optional<std::int64_t> last;
        std::optional<LiveAgentText> live;
        std::optional<std::string> firstUserText;
        std::optional<std::string> machineId;
        bool machineOnline = false;
        bool machineKnown = false;
        std::optional<bool> resumeRPCAvailable;
        bool gone = false;
        bool active = false;
        std::int64_t activeAt = 0;
        bool isThinking = false;
        /// Index of the summary in the snapshot's sessions after the rebuild that last saw it.
        std::size_t position = 0;
        std::uint64_t pass = 0;
        /// False while the session has an open timeline, whose rows are not kept here.
        bool reusable = false;
        /// How many approvals the session gave at the rebuild that last built it.
        std::size_t approvals = 0;
    };

    /// The parts of `Inputs` that need no copy to compare, read from the engine for one session.
    struct Current {
        const Session* record = nullptr;
        const SessionMetadata* metadata = nullptr;
        const AgentState* agentState = nullptr;
        const SessionUnreadableReason* unreadable = nullptr;
        const std::int64_t* last = nullptr;
        const LiveAgentText* live = nullptr;
        const std::string* firstUserText = nullptr;
        const std::optional<std::string>* machineId = nullptr;
        bool machineOnline = false;
        bool machineKnown = false;
        std::optional<bool> resumeRPCAvailable;
        bool gone = false;
        bool active = false;
        std::int64_t activeAt = 0;
        bool isThinking = false;
    };

    /// What the engine holds of one session, each piece null when absent.
    struct Sources {
        const SessionMetadata* metadata = nullptr;
        const AgentState* agentState = nullptr;
        const SessionActivity* activity = nullptr;
        const std::vector<TimelineMessage>* open = nullptr;
        const SessionUnreadableReason* unreadable = nullptr;
        const std::int64_t* last = nullptr;
        const LiveAgentText* live = nullptr;
        const std::string* cachedFirst = nullptr;
        bool gone = false;
    };

    /// The derived facts of one listed session that its summary and its approvals share.
    struct Facts {
        bool encryptionUnavailable = false;
        std::optional<SessionUnreadableReason> encryptionUnavailableReason;
        std::vector<std::pair<const std::string*, const AgentPermissionRequest*>> pendingRequests;
        std::int64_t pendingQuestions = 0;
        std::optional<std::string> flavor;
        SyncAgent agent = SyncAgent::unknown;
        std::optional<std::string> machineId;
        bool machineOnline = false;
        bool machineKnown = false;
        std::optional<bool> resumeRPCAvailable;
        bool active = false;
        std::int64_t activeAt = 0;
        bool isThinking = false;
    };

    /// What the last rebuild saw of the inputs that any session's summary reads: the tombstones, the
    /// metadata map's revision, the computers' facts and the size of every per-session input. A
    /// rebuild of the touched sessions alone is exact only while these are as the last rebuild
    /// left them; a change of any of them, made without a rebuild, asks for the whole one.
    struct Guard {
        SessionIDSet tombstones;
        std::uint64_t metadataRevision = 0;
        std::vector<std::size_t> sizes;
        std::vector<std::pair<std::string, bool>> machinesActive;
        std::vector<std::pair<std::string, std::optional<bool>>> machinesResume;
        friend bool operator==(const Guard&, const Guard&) = default;
    };

    static Guard guardOf(const SyncCoordinator& e, SessionIDSet tombstones) {
        Guard guard;
        guard.tombstones = std::move(tombstones);
        guard.metadataRevision = e.sessionMetadata.revision();
        guard.sizes = {e.sessionRecords.size(), e.sessionMetadata.size(),
                       e.agentStates.size(),    e.activities.size(),
                       e.openTimelines.size(),  e.unreadableKeys.size(),
                       e.lastSequence.size(),   e.liveAgentTexts.size(),
                       e.firstUserTexts.size(), e.goneOnServerSessionIDs.size()};
        guard.machinesActive.reserve(e.machineRecords.size());
        for (const auto& [id, machine] : e.machineRecords)
            guard.machinesActive.emplace_back(id, machine.active);
        guard.machinesResume.reserve(e.machineMetadata.size());
        for (const auto& [id, metadata] : e.machineMetadata)
            guard.machinesResume.emplace_back(id, metadata.resumeSupportRPCAvailable);
        return guard;
    }

    /// Sources of one session by lookup, for a rebuild that visits only a few.
    static Sources sourcesOf(const SyncCoordinator& e, const std::string& id) {
        const auto find = [&id](const auto& map) -> decltype(&map.begin()->second) {
            auto found = map.find(id);
            return found == map.end() ? nullptr : &found->second;
        };
        Sources sources;
        sources.metadata = find(e.sessionMetadata);
        sources.agentState = find(e.agentStates);
        sources.activity = find(e.activities);
        sources.open = find(e.openTimelines);
        sources.unreadable = find(e.unreadableKeys);
        sources.last = find(e.lastSequence);
        sources.live = find(e.liveAgentTexts);
        sources.cachedFirst = find(e.firstUserTexts);
        sources.gone = e.goneOnServerSessionIDs.contains(id);
        return sources;
    }

    /// The session stays out of the list: purged, of an unknown computer, or a child whose parent
    /// is listed.
    static bool hidden(const SyncCoordinator& e, const std::string& id, const Sources& s,
                       const SessionIDSet& tombstones, const std::set<std::string>& knownMachineIDs) {
        const SessionMetadata* metadata = s.metadata;
        // isPurged, with the tombstones and machines read once.
        if (tombstones.contains(id))
            return true;
        if (!s.gone && metadata != nullptr && metadata->machineId &&
            !knownMachineIDs.contains(*metadata->machineId) && isUnknownComputer(*metadata, knownMachineIDs))
            return true;
        return metadata != nullptr && metadata->parentSessionId && !metadata->parentSessionId->empty() &&
               *metadata->parentSessionId != id && e.sessionRecords.contains(*metadata->parentSessionId);
    }

    static Facts factsOf(const SyncCoordinator& e, const Session& record, const Sources& s,
                         const std::set<std::string>& knownMachineIDs, Date now,
                         std::map<std::string, std::string, std::less<>>& loweredFlavors) {
        Facts facts;
        if (s.unreadable != nullptr) {
            facts.encryptionUnavailable = true;
            facts.encryptionUnavailableReason = *s.unreadable;
        } else if (s.open != nullptr) {
            bool anyRow = false;
            bool allPlaceholders = true;
            for (const auto& row : *s.open) {
                if (isQueuedRow(row))
                    continue;
                anyRow = true;
                if (!row.isEncryptedPlaceholder) {
                    allPlaceholders = false;
                    break;
                }
            }
            facts.encryptionUnavailable = anyRow && allPlaceholders;
        }

        if (const AgentState* agentState = s.agentState) {
            if (agentState->requests)
                for (const auto& [key, request] : *agentState->requests)
                    if (!agentState->completedRequests || !agentState->completedRequests->contains(key))
                        facts.pendingRequests.emplace_back(&key, &request);
            if (agentState->communications)
                for (const auto& [key, communication] : *agentState->communications)
                    if (isPendingCommunication(key, communication,
                                               agentState->completedCommunications
                                                   ? &*agentState->completedCommunications
                                                   : nullptr))
                        ++facts.pendingQuestions;
        }

        const SessionMetadata* metadata = s.metadata;
        if (metadata != nullptr && metadata->flavor) {
            auto known = loweredFlavors.find(*metadata->flavor);
            if (known == loweredFlavors.end())
                known =
                    loweredFlavors.emplace(*metadata->flavor, platform::text::lowercased(*metadata->flavor))
                        .first;
            facts.flavor = known->second;
        }
        facts.agent =
            facts.flavor ? syncAgent(*facts.flavor).value_or(SyncAgent::unknown) : SyncAgent::unknown;

        facts.machineId = effectiveMachineID(
            metadata != nullptr ? metadata->machineId : std::optional<std::string>(), knownMachineIDs);
        if (facts.machineId) {
            if (auto machine = e.machineRecords.find(*facts.machineId); machine != e.machineRecords.end())
                facts.machineOnline = machine->second.active;
            if (auto machine = e.machineMetadata.find(*facts.machineId); machine != e.machineMetadata.end())
                facts.resumeRPCAvailable = machine->second.resumeSupportRPCAvailable;
        }
        // Read by the resume rule beside the effective computer.
        facts.machineKnown =
            metadata != nullptr && metadata->machineId && e.machineRecords.contains(*metadata->machineId);

        facts.active = s.activity != nullptr ? s.activity->active : record.active;
        facts.activeAt = s.activity != nullptr ? s.activity->activeAt : record.activeAt;
        facts.isThinking = thinkingNow(s.activity, now);
        return facts;
    }

    /// The session's approvals, pending ones first, each in its map's order.
    static void appendApprovals(const std::string& id, const Sources& s, const Facts& facts,
                                std::vector<ApprovalSummary>& approvals) {
        for (const auto& [key, request] : facts.pendingRequests) {
            ApprovalSummary approval;
            approval.id = *key;
            approval.sessionId = id;
            approval.agent = facts.agent;
            approval.tool = request->tool.value_or("unknown");
            approval.arguments = request->arguments;
            approval.argumentsSummary = argumentsSummary(request->arguments);
            approval.createdAt = request->createdAt.value_or(0);
            approval.status = facts.active ? ApprovalSummaryStatus::pending : ApprovalSummaryStatus::expired;
            if (!facts.active)
                approval.reason = std::string(endedSessionReason);
            approval.summary = approvalDescription(request->summary);
            approvals.push_back(std::move(approval));
        }
        if (s.agentState != nullptr && s.agentState->completedRequests)
            for (const auto& [key, completed] : *s.agentState->completedRequests) {
                ApprovalSummary approval;
                approval.id = key;
                approval.sessionId = id;
                approval.agent = facts.agent;
                approval.tool = completed.tool.value_or("unknown");
                approval.arguments = completed.arguments;
                approval.argumentsSummary = argumentsSummary(completed.arguments);
                approval.createdAt = completed.createdAt.value_or(0);
                approval.completedAt = completed.completedAt;
                approval.status = completedStatus(completed.status);
                approval.reason = completed.reason;
                approval.mode = completed.mode;
                approval.allowTools = completed.allowedToolList();
                approval.decision = completed.decision;
                approval.summary = approvalDescription(completed.summary);
                approvals.push_back(std::move(approval));
            }
    }

    /// `facts` must outlive the result, which points into it.
    static Current currentOf(const Session& record, const Sources& s, const Facts& facts) {
        Current current;
        current.record = &record;
        current.metadata = s.metadata;
        current.agentState = s.agentState;
        current.unreadable = s.unreadable;
        current.last = s.last;
        current.live = s.live;
        current.firstUserText = s.cachedFirst;
        current.machineId = &facts.machineId;
        current.machineOnline = facts.machineOnline;
        current.machineKnown = facts.machineKnown;
        current.resumeRPCAvailable = facts.resumeRPCAvailable;
        current.gone = s.gone;
        current.active = facts.active;
        current.activeAt = facts.activeAt;
        current.isThinking = facts.isThinking;
        return current;
    }

    /// Builds the summary into `summary` (a large value, so it is built in place).
    static void build(SyncCoordinator& e, const std::string& id, const Session& record, const Sources& s,
                      const Facts& facts, SessionSummary& summary) {
        const std::optional<SessionMetadata> metadata =
            s.metadata ? std::optional<SessionMetadata>(*s.metadata) : std::nullopt;
        auto resumeUnavailable =
            e.resumeAvailability(record, metadata, facts.machineOnline, facts.resumeRPCAvailable);
        const bool unreadable = s.unreadable != nullptr;

        std::string title;
        if (facts.encryptionUnavailable)
            title = std::string(unreadableSessionTitle);
        else if (!metadata)
            title = std::string(newSessionTitle);
        else if (metadata->name)
            title = *metadata->name;
        else if (metadata->summary && metadata->summary->text)
            title = *metadata->summary->text;
        else
            title = std::string(newSessionTitle);

        summary.id = id;
        summary.title = std::move(title);
        summary.machineId = facts.machineId;
        summary.agent = facts.agent;
        summary.agentFlavor = facts.flavor;
        summary.customTitle = customTitle(metadata);
        // Only an open timeline can add to the cached first texts.
        if (s.cachedFirst != nullptr)
            summary.firstUserText = *s.cachedFirst;
        else if (s.open != nullptr)
            summary.firstUserText = e.firstUserText(id);
        summary.lastAgentText =
            lastAgentTextOf(unreadable, facts.isThinking, s.metadata, s.open, s.last, s.live);
        summary.createdAt = record.createdAt;
        summary.updatedAt = record.updatedAt;
        summary.active = facts.active;
        summary.activeAt = facts.activeAt;
        summary.isThinking = facts.isThinking;
        summary.pendingApprovalCount =
            facts.active ? static_cast<std::int64_t>(facts.pendingRequests.size()) : 0;
        summary.pendingQuestionCount = facts.active ? facts.pendingQuestions : 0;
        summary.resumeUnavailableReason = resumeUnavailable;
        summary.encryptionUnavailable = facts.encryptionUnavailable;
        summary.encryptionUnavailableReason = facts.encryptionUnavailableReason;
        summary.nativeSessionKey = nativeSessionKey(facts.flavor, metadata);
        summary.extraNativeKeys = nativeSessionKeys(facts.flavor, metadata);
        summary.messageSeq = std::max(record.seq, s.last == nullptr ? std::int64_t{0} : *s.last);
        summary.lastMessageAt = messageTimeOf(unreadable, s.metadata, s.live, s.open);
        if (s.gone)
            summary.goneOnServer = true;
        summary.slashCommands.emplace();
        if (metadata) {
            summary.path = metadata->path;
            summary.host = metadata->host;
            summary.hostPid = metadata->hostPid;
            if (metadata->summary)
                summary.summaryText = metadata->summary->text;
            summary.nativeTitle = metadata->name;
            if (!summary.firstUserText)
                summary.firstUserText = metadata->firstPromptTitle;
            summary.cliVersion = metadata->version;
            summary.permissionMode = metadata->permissionMode;
            summary.modelMode = metadata->modelMode;
            summary.effortLevel = metadata->effortLevel;
            summary.hasBackendResumeID = metadata->hasBackendResumeID();
            if (metadata->slashCommands)
                summary.slashCommands->insert(summary.slashCommands->end(), metadata->slashCommands->begin(),
                                              metadata->slashCommands->end());
            if (metadata->skills)
                summary.slashCommands->insert(summary.slashCommands->end(), metadata->skills->begin(),
                                              metadata->skills->end());
            summary.slashCatalog = metadata->slashCatalog;
            summary.terminalMirror = metadata->zentrovaMirror;
            if (metadata->nativeMirror)
                summary.nativeMirrorHost = metadata->nativeMirror->host;
            summary.customAgentName = metadata->customAgentName();
            summary.parentSessionId = metadata->parentSessionId;
            summary.continuesSessionId = metadata->continuesSessionId;
            summary.forkedFrom = metadata->forkedFrom;
            if (metadata->background)
                summary.backgroundReason = metadata->background->reason.value_or("background");
            if (metadata->replyPreview && !unreadable)
                summary.lastReplySeq = metadata->replyPreview->seq;
            summary.userMessageCount = metadata->userMessageCount;
            summary.isAdopted = metadata->adoption.has_value();
            summary.isReadOnlyAdoption = metadata->adoption && metadata->adoption->readOnly.value_or(false);
            summary.phoneFiles = metadata->phoneFiles;
            summary.steerSupported = metadata->steerSupported;
            if (facts.agent == SyncAgent::dsh)
                summary.dshSession = metadata->dshSession;
            summary.zent = metadata->zent;
        }
        if (const AgentState* agentState = s.agentState) {
            summary.codexContinuation = agentState->codexContinuation;
            summary.controlledByUser = agentState->controlledByUser;
            summary.usageLimits = agentState->usageLimits;
            summary.activeSubAgents = agentState->activeSubAgents;
            summary.limitHint = agentState->limitHint;
            if (agentState->currentTool)
                summary.currentTool = agentState->currentTool->name;
            auto runs = SubagentRun::clean(agentState->subagentRuns);
            if (!runs.empty())
                summary.subagentRuns = std::move(runs);
        }
    }

    /// The list's order: more pending approvals first, then the newer update, then record order
    /// (by id); a strict total order, so a stable sort over record order gives the same list.
    static bool listedBefore(const SessionSummary& a, const SessionSummary& b) {
        if (a.pendingApprovalCount != b.pendingApprovalCount)
            return a.pendingApprovalCount > b.pendingApprovalCount;
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        return a.id < b.id;
    }

    template <typename T>
    static bool sameOptional(const std::optional<T>& kept, const T* now) {
        return kept ? now != nullptr && *kept == *now : now == nullptr;
    }
    static bool sameLive(const std::optional<LiveAgentText>& kept, const LiveAgentText* now) {
        if (!kept || now == nullptr)
            return !kept && now == nullptr;
        return kept->seq == now->seq && kept->createdAt == now->createdAt && kept->text == now->text;
    }

    /// `metadataAsBefore`: no metadata entry changed since the last pass, so the kept copy (taken
    /// from an entry then or earlier, and equal to it) needs no comparison; a copy is a large value.
    static bool same(const Inputs& kept, const Current& now, bool metadataAsBefore) {
        // The cheap facts first: most sessions that changed differ in one of them.
        return kept.gone == now.gone && kept.active == now.active && kept.activeAt == now.activeAt &&
               kept.isThinking == now.isThinking && kept.machineOnline == now.machineOnline &&
               kept.machineKnown == now.machineKnown && kept.resumeRPCAvailable == now.resumeRPCAvailable &&
               kept.machineId == *now.machineId && kept.record == *now.record &&
               sameOptional(kept.last, now.last) && sameOptional(kept.unreadable, now.unreadable) &&
               sameLive(kept.live, now.live) && sameOptional(kept.firstUserText, now.firstUserText) &&
               sameOptional(kept.agentState, now.agentState) &&
               (metadataAsBefore ? kept.metadata.has_value() == (now.metadata != nullptr)
                                 : sameOptional(kept.metadata, now.metadata));
    }

    static void keep(Inputs& kept, const Current& now) {
        kept.record = *now.record;
        kept.metadata = now.metadata ? std::optional<SessionMetadata>(*now.metadata) : std::nullopt;
        kept.agentState = now.agentState ? std::optional<AgentState>(*now.agentState) : std::nullopt;
        kept.unreadable = now.unreadable ? std::optional(*now.unreadable) : std::nullopt;
        kept.last = now.last ? std::optional(*now.last) : std::nullopt;
        kept.live = now.live ? std::optional(*now.live) : std::nullopt;
        kept.firstUserText = now.firstUserText ? std::optional(*now.firstUserText) : std::nullopt;
        kept.machineId = *now.machineId;
        kept.machineOnline = now.machineOnline;
        kept.machineKnown = now.machineKnown;
        kept.resumeRPCAvailable = now.resumeRPCAvailable;
        kept.gone = now.gone;
        kept.active = now.active;
        kept.activeAt = now.activeAt;
        kept.isThinking = now.isThinking;
    }

    std::map<std::string, Inputs> entries;
    std::uint64_t pass = 0;
    /// The metadata map's revision when the last pass began, once one ran.
    std::optional<std::uint64_t> metadataRevision;
    /// What the last pass of either kind left; none before the first whole one.
    std::optional<Guard> guard;
    /// The sessions whose summary the last pass built from an open timeline.
    std::set<std::string> builtOpen;
};

bool SyncCoordinator::summariesMatchInputs() {
    assertOnStrand();
    return summaryReuse && summaryReuse->guard &&
           *summaryReuse->guard == SummaryReuse::guardOf(*this, PurgedSessions::tombstones());
}

void SyncCoordinator::rebuildApprovalsAndSessions() {
    assertOnStrand();
    // Whatever was touched is rebuilt with everything else.
    touchedSummaries.clear();
    ++summaryRebuilds.whole;
    const Date now = clock.now();
    // Read once for the whole pass: the carrier copies its set on every read.
    SessionIDSet tombstones = PurgedSessions::tombstones();
    std::set<std::string> knownMachineIDs;
    for (const auto& entry : machineRecords)
        knownMachineIDs.insert(knownMachineIDs.end(), entry.first);

    if (!summaryReuse)
        summaryReuse = std::make_shared<SummaryReuse>();
    SummaryReuse& reuse = *summaryReuse;
    const std::uint64_t pass = ++reuse.pass;
    const bool metadataAsBefore = reuse.metadataRevision == sessionMetadata.revision();
    reuse.metadataRevision = sessionMetadata.revision();
    reuse.builtOpen.clear();
    // Last rebuild's summaries: the unchanged ones move from here into the new list.
    std::vector<SessionSummary> previous = std::move(snapshot.sessions);
    // One per listed session in record order: a summary kept from `previous` or one just built.
    constexpr std::size_t nowhere = static_cast<std::size_t>(-1);
    struct Slot {
        bool reused = false;
        /// Into `previous` when reused, else into `built`.
        std::size_t index = 0;
        /// Where the session's summary stood in `previous`, if it was listed there.
        std::size_t previousAt = nowhere;
        /// Record order: the sort's last key.
        std::size_t order = 0;
        SummaryReuse::Inputs* inputs = nullptr;
    };
    std::vector<Slot> slots;
    slots.reserve(sessionRecords.size());
    std::vector<SessionSummary> built;
    std::vector<ApprovalSummary> approvals;
    // The kept inputs are walked in step with the records too.
    auto kept = reuse.entries.begin();
    std::size_t seen = 0;
    // Every per-session map is keyed by the same ids as the records: walked in step with them.
    InStep metadataSteps(sessionMetadata);
    InStep stateSteps(agentStates);
    InStep activitySteps(activities);
    InStep openSteps(openTimelines);
    InStep unreadableSteps(unreadableKeys);
    InStep lastSteps(lastSequence);
    InStep liveSteps(liveAgentTexts);
    InStep firstSteps(firstUserTexts);
    InStepSet goneSteps(goneOnServerSessionIDs);
    // An account has a handful of flavors; each is lower-cased once per pass.
    std::map<std::string, std::string, std::less<>> loweredFlavors;
    for (const auto& [id, record] : sessionRecords) {
        SummaryReuse::Sources sources;
        sources.metadata = metadataSteps.at(id);
        sources.gone = goneSteps.contains(id);
        if (SummaryReuse::hidden(*this, id, sources, tombstones, knownMachineIDs))
            continue;
        sources.unreadable = unreadableSteps.at(id);
        sources.open = openSteps.at(id);
        sources.agentState = stateSteps.at(id);
        sources.activity = activitySteps.at(id);
        sources.cachedFirst = firstSteps.at(id);
        sources.last = lastSteps.at(id);
        sources.live = liveSteps.at(id);
        const auto facts =
            SummaryReuse::factsOf(*this, record, sources, knownMachineIDs, now, loweredFlavors);
        const std::size_t approvalsBefore = approvals.size();
        SummaryReuse::appendApprovals(id, sources, facts, approvals);

        const SummaryReuse::Current current = SummaryReuse::currentOf(record, sources, facts);
        while (kept != reuse.entries.end() && kept->first < id)
            ++kept;
        SummaryReuse::Inputs* inputs = kept != reuse.entries.end() && kept->first == id
                                           ? &kept->second
                                           : &reuse.entries.try_emplace(kept, id)->second;
        inputs->pass = pass;
        inputs->approvals = approvals.size() - approvalsBefore;
        ++seen;
        std::size_t previousAt = inputs->position;
        if (previousAt >= previous.size() || previous[previousAt].id != id)
            previousAt = nowhere;
        const bool open = sources.open != nullptr;
        if (!open && inputs->reusable && previousAt != nowhere &&
            SummaryReuse::same(*inputs, current, metadataAsBefore)) {
            slots.push_back({true, previousAt, previousAt, slots.size(), inputs});
            continue;
        }
        if (open)
            reuse.builtOpen.insert(reuse.builtOpen.end(), id);
        else
            SummaryReuse::keep(*inputs, current);
        // An open timeline's rows are inputs the entry does not keep: built again every time.
        inputs->reusable = !open;
        slots.push_back({false, built.size(), previousAt, slots.size(), inputs});
        SummaryReuse::build(*this, id, record, sources, facts, built.emplace_back());
    }

    // Inputs of sessions no longer listed, or now open, are let go.
    if (seen != reuse.entries.size())
        std::erase_if(reuse.entries, [pass](const auto& entry) { return entry.second.pass != pass; });

    // Sorted through the slots, so each summary (a large value) moves once; ties on both keys keep
    // the record map's order (by session id).
    const auto summaryOf = [&previous, &built](const Slot& slot) -> const SessionSummary& {
        return slot.reused ? previous[slot.index] : built[slot.index];
    };
    const auto listedBefore = [&summaryOf](const Slot& a, const Slot& b) {
        const auto& x = summaryOf(a);
        const auto& y = summaryOf(b);
        if (x.pendingApprovalCount != y.pendingApprovalCount)
            return x.pendingApprovalCount > y.pendingApprovalCount;
        return x.updatedAt > y.updatedAt;
    };
    // The stable sort's result is the one order by both keys and then record order. When the same
    // sessions are listed and the last list's order still is that order, it is kept without a sort.
    bool keptOrder = slots.size() == previous.size();
    std::vector<Slot> ordered;
    if (keptOrder) {
        ordered.resize(slots.size());
        for (const Slot& slot : slots) {
            if (slot.previousAt == nowhere) {
                keptOrder = false;
                break;
            }
            ordered[slot.previousAt] = slot;
        }
    }
    if (keptOrder)
        keptOrder =
            std::is_sorted(ordered.begin(), ordered.end(), [&listedBefore](const Slot& a, const Slot& b) {
                return listedBefore(a, b) || (!listedBefore(b, a) && a.order < b.order);
            });
    if (keptOrder)
        slots = std::move(ordered);
    else
        std::stable_sort(slots.begin(), slots.end(), listedBefore);
    if (!listCheckpointNeeded) {
        bool changed = slots.size() != previous.size();
        for (std::size_t i = 0; !changed && i < slots.size(); ++i)
            // A kept summary in its old place is equal by construction.
            changed =
                !(slots[i].reused && slots[i].index == i) && !sameListFacts(summaryOf(slots[i]), previous[i]);
        if (changed) {
            listCheckpointNeeded = true;
            if (!sessionRecordsPersistTask)
                persistSessionRecordsSoon();
        }
    }
    // Usually every kept summary stays where it was: then only the new ones move, into their places.
    bool inPlace = slots.size() == previous.size();
    for (std::size_t i = 0; inPlace && i < slots.size(); ++i)
        inPlace = !slots[i].reused || slots[i].index == i;
    if (inPlace) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].inputs != nullptr)
                slots[i].inputs->position = i;
            if (!slots[i].reused)
                previous[i] = std::move(built[slots[i].index]);
        }
        snapshot.sessions = std::move(previous);
    } else {
        std::vector<SessionSummary> sessions;
        sessions.reserve(slots.size());
        for (const Slot& slot : slots) {
            if (slot.inputs != nullptr)
                slot.inputs->position = sessions.size();
            sessions.push_back(std::move(slot.reused ? previous[slot.index] : built[slot.index]));
        }
        snapshot.sessions = std::move(sessions);
    }
    std::stable_sort(
        approvals.begin(), approvals.end(),
        [](const ApprovalSummary& a, const ApprovalSummary& b) { return a.createdAt > b.createdAt; });
    snapshot.approvals = std::move(approvals);
    reuse.guard = SummaryReuse::guardOf(*this, std::move(tombstones));
    publish();
    ConversationListJournal::publish(snapshot.sessions, snapshot.machines, epochMilliseconds(clock.now()));
}

void SyncCoordinator::rebuildTouchedSummaries() {
    assertOnStrand();
    std::set<std::string> visit = std::move(touchedSummaries);
    touchedSummaries.clear();
    if (!summaryReuse || !summaryReuse->guard) {
        rebuildApprovalsAndSessions();
        return;
    }
    SummaryReuse& reuse = *summaryReuse;
    // Besides the touched sessions, those whose summary can change with nothing written: an open
    // timeline's rows change in place (commits trim them), one built open may have closed since,
    // and a thinking session's state ends with time.
    for (const auto& [id, rows] : openTimelines)
        visit.insert(id);
    visit.insert(reuse.builtOpen.begin(), reuse.builtOpen.end());
    for (const auto& [id, activity] : activities)
        if (activity.thinking)
            visit.insert(id);

    const Date now = clock.now();
    std::set<std::string> knownMachineIDs;
    for (const auto& entry : machineRecords)
        knownMachineIDs.insert(knownMachineIDs.end(), entry.first);
    std::map<std::string, std::string, std::less<>> loweredFlavors;
    std::vector<SessionSummary>& sessions = snapshot.sessions;

    struct Rebuilt {
        const std::string* id = nullptr;
        const Session* record = nullptr;
        SummaryReuse::Inputs* inputs = nullptr;
        SummaryReuse::Sources sources;
        SummaryReuse::Facts facts;
        std::size_t position = 0;
        SessionSummary summary;
        std::vector<ApprovalSummary> approvals;
    };
    std::vector<Rebuilt> rebuilt;
    rebuilt.reserve(visit.size());
    bool approvalsChange = false;
    std::size_t reordered = 0;
    for (const auto& id : visit) {
        auto record = sessionRecords.find(id);
        auto entry = reuse.entries.find(id);
        const bool listed = entry != reuse.entries.end() && entry->second.position < sessions.size() &&
                            sessions[entry->second.position].id == id;
        SummaryReuse::Sources sources = SummaryReuse::sourcesOf(*this, id);
        const bool shown =
            record != sessionRecords.end() &&
            !SummaryReuse::hidden(*this, id, sources, reuse.guard->tombstones, knownMachineIDs);
        if (!shown && !listed)
            continue;
        if (shown != listed) {
            // The session joins or leaves the list: that is the whole rebuild's to sort out.
            rebuildApprovalsAndSessions();
            return;
        }
        Rebuilt& next = rebuilt.emplace_back();
        next.id = &id;
        next.record = &record->second;
        next.inputs = &entry->second;
        next.sources = sources;
        next.facts =
            SummaryReuse::factsOf(*this, record->second, sources, knownMachineIDs, now, loweredFlavors);
        next.position = entry->second.position;
        SummaryReuse::appendApprovals(id, sources, next.facts, next.approvals);
        approvalsChange = approvalsChange || entry->second.approvals != 0 || !next.approvals.empty();
        SummaryReuse::build(*this, id, record->second, sources, next.facts, next.summary);
        const SessionSummary& before = sessions[next.position];
        if (before.pendingApprovalCount != next.summary.pendingApprovalCount ||
            before.updatedAt != next.summary.updatedAt)
            ++reordered;
    }
    if (reordered > 1) {
        // Several sessions move: the sort of the whole rebuild places them.
        rebuildApprovalsAndSessions();
        return;
    }

    bool changed = false;
    std::size_t movedFrom = 0;
    bool moved = false;
    for (auto& next : rebuilt) {
        const bool open = next.sources.open != nullptr;
        if (open) {
            reuse.builtOpen.insert(*next.id);
        } else {
            reuse.builtOpen.erase(*next.id);
            SummaryReuse::keep(*next.inputs, SummaryReuse::currentOf(*next.record, next.sources, next.facts));
        }
        next.inputs->reusable = !open;
        next.inputs->approvals = next.approvals.size();
        SessionSummary& slot = sessions[next.position];
        if (slot.pendingApprovalCount != next.summary.pendingApprovalCount ||
            slot.updatedAt != next.summary.updatedAt) {
            moved = true;
            movedFrom = next.position;
        }
        changed = changed || !sameListFacts(slot, next.summary);
        slot = std::move(next.summary);
    }
    if (moved) {
        // The one session whose place changed moves there; those it passes shift by one.
        const auto at = sessions.begin() + static_cast<std::ptrdiff_t>(movedFrom);
        const auto before = [](const SessionSummary& a, const SessionSummary& b) {
            return SummaryReuse::listedBefore(a, b);
        };
        std::size_t first = movedFrom;
        std::size_t last = movedFrom;
        if (at != sessions.begin() && before(*at, *(at - 1))) {
            const auto to = std::upper_bound(sessions.begin(), at, *at, before);
            std::rotate(to, at, at + 1);
            first = static_cast<std::size_t>(to - sessions.begin());
        } else if (at + 1 != sessions.end() && before(*(at + 1), *at)) {
            const auto to = std::lower_bound(at + 1, sessions.end(), *at, before);
            std::rotate(at, at + 1, to);
            last = static_cast<std::size_t>(to - sessions.begin()) - 1;
        }
        changed = changed || first != last;
        for (std::size_t i = first; i <= last; ++i)
            reuse.entries.find(sessions[i].id)->second.position = i;
    }
    if (changed && !listCheckpointNeeded) {
        listCheckpointNeeded = true;
        if (!sessionRecordsPersistTask)
            persistSessionRecordsSoon();
    }
    if (approvalsChange) {
        // The others' approvals keep their order; the rebuilt sessions' join them as the whole
        // rebuild's stable sort over record order would place them: by createdAt, then session id.
        std::set<std::string_view> ids;
        std::vector<ApprovalSummary> fresh;
        for (auto& next : rebuilt) {
            ids.insert(*next.id);
            std::move(next.approvals.begin(), next.approvals.end(), std::back_inserter(fresh));
        }
        std::stable_sort(fresh.begin(), fresh.end(), [](const ApprovalSummary& a, const ApprovalSummary& b) {
            return a.createdAt > b.createdAt;
        });
        std::vector<ApprovalSummary> others;
        others.reserve(snapshot.approvals.size());
        for (auto& approval : snapshot.approvals)
            if (!ids.contains(approval.sessionId))
                others.push_back(std::move(approval));
        std::vector<ApprovalSummary> approvals;
        approvals.reserve(others.size() + fresh.size());
        std::merge(std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()),
                   std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()),
                   std::back_inserter(approvals), [](const ApprovalSummary& a, const ApprovalSummary& b) {
                       return a.createdAt != b.createdAt ? a.createdAt > b.createdAt
                                                         : a.sessionId < b.sessionId;
                   });
        snapshot.approvals = std::move(approvals);
    }
    reuse.guard = SummaryReuse::guardOf(*this, std::move(reuse.guard->tombstones));
    ++summaryRebuilds.touched;
    publish();
    ConversationListJournal::publish(snapshot.sessions, snapshot.machines, epochMilliseconds(clock.now()));
}

std::optional<std::string> SyncCoordinator::firstUserText(const std::string& sessionId) {
    assertOnStrand();
    if (auto cached = firstUserTexts.find(sessionId); cached != firstUserTexts.end())
        return cached->second;
    if (firstUserTextKnownMissing.contains(sessionId))
        return std::nullopt;
    auto open = openTimelines.find(sessionId);
    if (open == openTimelines.end())
        return std::nullopt;
    const auto& rows = open->second;
    std::optional<std::int64_t> lowest;
    for (const auto& row : rows)
        if (!lowest || row.seq < *lowest)
            lowest = row.seq;
    if (!lowest || *lowest >= 2) {
        // The start of the conversation is not loaded; older history clears the mark when it is.
        firstUserTextKnownMissing.insert(sessionId);
        return std::nullopt;
    }
    // The open timeline is kept in timeline order.
    for (const auto& row : rows)
        if (row.role == TimelineRole::user && !row.isEncryptedPlaceholder && !row.text.empty()) {
            firstUserTexts[sessionId] = row.text;
            return row.text;
        }
    return std::nullopt;
}

std::optional<std::string> SyncCoordinator::lastAgentText(const std::string& sessionId) {
    assertOnStrand();
    auto metadata = sessionMetadata.find(sessionId);
    auto open = openTimelines.find(sessionId);
    auto last = lastSequence.find(sessionId);
    auto live = liveAgentTexts.find(sessionId);
    return lastAgentTextOf(unreadableKeys.contains(sessionId), isTurnRunning(sessionId),
                           metadata == sessionMetadata.end() ? nullptr : &metadata->second,
                           open == openTimelines.end() ? nullptr : &open->second,
                           last == lastSequence.end() ? nullptr : &last->second,
                           live == liveAgentTexts.end() ? nullptr : &live->second);
}

std::optional<std::int64_t> SyncCoordinator::messageTime(const std::string& sessionId) {
    assertOnStrand();
    auto metadata = sessionMetadata.find(sessionId);
    auto live = liveAgentTexts.find(sessionId);
    auto open = openTimelines.find(sessionId);
    return messageTimeOf(unreadableKeys.contains(sessionId),
                         metadata == sessionMetadata.end() ? nullptr : &metadata->second,
                         live == liveAgentTexts.end() ? nullptr : &live->second,
                         open == openTimelines.end() ? nullptr : &open->second);
}

void SyncCoordinator::scheduleThinkingExpiry(const std::string& sessionId) {
    assertOnStrand();
    if (auto running = thinkingExpiryTasks.find(sessionId); running != thinkingExpiryTasks.end()) {
        running->second.cancel();
        thinkingExpiryTasks.erase(running);
    }
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    platform::Sleeper& wait = sleeper;
    thinkingExpiryTasks.insert_or_assign(
        sessionId, platform::Runtime::spawn(strand(), [weak, &wait, sessionId]() -> platform::Async<void> {
            if (!co_await wait.sleepUnlessCancelled(thinkingExpiryDelay))
                co_return;
            auto engine = weak.lock();
            if (!engine)
                co_return;
            engine->thinkingExpired(sessionId);
        }));
}

void SyncCoordinator::thinkingExpired(const std::string& sessionId) {
    assertOnStrand();
    thinkingExpiryTasks.erase(sessionId);
    auto activity = activities.find(sessionId);
    if (activity == activities.end() || !activity->second.thinking ||
        clock.now() - activity->second.receivedAt < thinkingWindow)
        return;
    // A thinking session is visited by the touched rebuild: nothing else changed here.
    if (summariesMatchInputs())
        rebuildTouchedSummaries();
    else
        rebuildApprovalsAndSessions();
    persistMessages(sessionId);
}

} // namespace zentrova::kit
