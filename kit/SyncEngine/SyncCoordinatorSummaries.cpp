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
        const auto finals = ResultOnlyText::finalReplyIDs(*open, !running);
        for (auto row = open->rbegin(); row != open->rend(); ++row)
            if (row->role == TimelineRole::agent && !row->text.empty() && finals.contains(row->id))
                return lastCharacters(row->text, SyncCoordinator::liveAgentTextLimit);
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
/// with an open timeline is built every time, as the timeline's rows are inputs too.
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
};

void SyncCoordinator::rebuildApprovalsAndSessions() {
    assertOnStrand();
    const Date now = clock.now();
    // Read once for the whole pass: the carrier copies its set on every read.
    const SessionIDSet tombstones = PurgedSessions::tombstones();
    std::set<std::string> knownMachineIDs;
    for (const auto& entry : machineRecords)
        knownMachineIDs.insert(knownMachineIDs.end(), entry.first);

    if (!summaryReuse)
        summaryReuse = std::make_shared<SummaryReuse>();
    SummaryReuse& reuse = *summaryReuse;
    const std::uint64_t pass = ++reuse.pass;
    const bool metadataAsBefore = reuse.metadataRevision == sessionMetadata.revision();
    reuse.metadataRevision = sessionMetadata.revision();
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
        const SessionMetadata* metadataPtr = metadataSteps.at(id);
        const bool gone = goneSteps.contains(id);
        // isPurged, with the tombstones and machines read once.
        if (tombstones.contains(id))
            continue;
        if (!gone && metadataPtr != nullptr && metadataPtr->machineId &&
            !knownMachineIDs.contains(*metadataPtr->machineId) &&
            isUnknownComputer(*metadataPtr, knownMachineIDs))
            continue;
        if (metadataPtr != nullptr && metadataPtr->parentSessionId &&
            !metadataPtr->parentSessionId->empty() && *metadataPtr->parentSessionId != id &&
            sessionRecords.contains(*metadataPtr->parentSessionId))
            continue;

        bool encryptionUnavailable = false;
        std::optional<SessionUnreadableReason> encryptionUnavailableReason;
        const SessionUnreadableReason* unreadableReason = unreadableSteps.at(id);
        const bool unreadable = unreadableReason != nullptr;
        const std::vector<TimelineMessage>* open = openSteps.at(id);
        if (unreadable) {
            encryptionUnavailable = true;
            encryptionUnavailableReason = *unreadableReason;
        } else if (open != nullptr) {
            bool anyRow = false;
            bool allPlaceholders = true;
            for (const auto& row : *open) {
                if (isQueuedRow(row))
                    continue;
                anyRow = true;
                if (!row.isEncryptedPlaceholder) {
                    allPlaceholders = false;
                    break;
                }
            }
            encryptionUnavailable = anyRow && allPlaceholders;
        }

        const AgentState* agentState = stateSteps.at(id);
        std::vector<std::pair<const std::string*, const AgentPermissionRequest*>> pendingRequests;
        std::int64_t pendingQuestions = 0;
        if (agentState != nullptr) {
            if (agentState->requests)
                for (const auto& [key, request] : *agentState->requests)
                    if (!agentState->completedRequests || !agentState->completedRequests->contains(key))
                        pendingRequests.emplace_back(&key, &request);
            if (agentState->communications)
                for (const auto& [key, communication] : *agentState->communications)
                    if (isPendingCommunication(key, communication,
                                               agentState->completedCommunications
                                                   ? &*agentState->completedCommunications
                                                   : nullptr))
                        ++pendingQuestions;
        }

        std::optional<std::string> flavor;
        if (metadataPtr != nullptr && metadataPtr->flavor) {
            auto known = loweredFlavors.find(*metadataPtr->flavor);
            if (known == loweredFlavors.end())
                known = loweredFlavors
                            .emplace(*metadataPtr->flavor, platform::text::lowercased(*metadataPtr->flavor))
                            .first;
            flavor = known->second;
        }
        const SyncAgent agent = flavor ? syncAgent(*flavor).value_or(SyncAgent::unknown) : SyncAgent::unknown;

        const auto machineId = effectiveMachineID(
            metadataPtr != nullptr ? metadataPtr->machineId : std::optional<std::string>(), knownMachineIDs);
        bool machineOnline = false;
        std::optional<bool> resumeRPCAvailable;
        if (machineId) {
            if (auto machine = machineRecords.find(*machineId); machine != machineRecords.end())
                machineOnline = machine->second.active;
            if (auto machine = machineMetadata.find(*machineId); machine != machineMetadata.end())
                resumeRPCAvailable = machine->second.resumeSupportRPCAvailable;
        }
        // Read by the resume rule beside the effective computer.
        const bool machineKnown = metadataPtr != nullptr && metadataPtr->machineId &&
                                  machineRecords.contains(*metadataPtr->machineId);

        const SessionActivity* activity = activitySteps.at(id);
        const bool active = activity != nullptr ? activity->active : record.active;
        const std::int64_t activeAt = activity != nullptr ? activity->activeAt : record.activeAt;

        for (const auto& [key, request] : pendingRequests) {
            ApprovalSummary approval;
            approval.id = *key;
            approval.sessionId = id;
            approval.agent = agent;
            approval.tool = request->tool.value_or("unknown");
            approval.arguments = request->arguments;
            approval.argumentsSummary = argumentsSummary(request->arguments);
            approval.createdAt = request->createdAt.value_or(0);
            approval.status = active ? ApprovalSummaryStatus::pending : ApprovalSummaryStatus::expired;
            if (!active)
                approval.reason = std::string(endedSessionReason);
            approval.summary = approvalDescription(request->summary);
            approvals.push_back(std::move(approval));
        }
        if (agentState != nullptr && agentState->completedRequests)
            for (const auto& [key, completed] : *agentState->completedRequests) {
                ApprovalSummary approval;
                approval.id = key;
                approval.sessionId = id;
                approval.agent = agent;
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

        const bool isThinking = thinkingNow(activity, now);
        const std::string* cachedFirst = firstSteps.at(id);
        const std::int64_t* last = lastSteps.at(id);
        const LiveAgentText* live = liveSteps.at(id);

        SummaryReuse::Current current;
        current.record = &record;
        current.metadata = metadataPtr;
        current.agentState = agentState;
        current.unreadable = unreadableReason;
        current.last = last;
        current.live = live;
        current.firstUserText = cachedFirst;
        current.machineId = &machineId;
        current.machineOnline = machineOnline;
        current.machineKnown = machineKnown;
        current.resumeRPCAvailable = resumeRPCAvailable;
        current.gone = gone;
        current.active = active;
        current.activeAt = activeAt;
        current.isThinking = isThinking;
        while (kept != reuse.entries.end() && kept->first < id)
            ++kept;
        SummaryReuse::Inputs* inputs = kept != reuse.entries.end() && kept->first == id
                                           ? &kept->second
                                           : &reuse.entries.try_emplace(kept, id)->second;
        inputs->pass = pass;
        ++seen;
        std::size_t previousAt = inputs->position;
        if (previousAt >= previous.size() || previous[previousAt].id != id)
            previousAt = nowhere;
        if (open == nullptr && inputs->reusable && previousAt != nowhere &&
            SummaryReuse::same(*inputs, current, metadataAsBefore)) {
            slots.push_back({true, previousAt, previousAt, slots.size(), inputs});
            continue;
        }
        if (open == nullptr)
            SummaryReuse::keep(*inputs, current);
        // An open timeline's rows are inputs the entry does not keep: built again every time.
        inputs->reusable = open == nullptr;
        slots.push_back({false, built.size(), previousAt, slots.size(), inputs});

        const std::optional<SessionMetadata> metadata =
            metadataPtr ? std::optional<SessionMetadata>(*metadataPtr) : std::nullopt;
        auto resumeUnavailable = resumeAvailability(record, metadata, machineOnline, resumeRPCAvailable);

        std::string title;
        if (encryptionUnavailable)
            title = std::string(unreadableSessionTitle);
        else if (!metadata)
            title = std::string(newSessionTitle);
        else if (metadata->name)
            title = *metadata->name;
        else if (metadata->summary && metadata->summary->text)
            title = *metadata->summary->text;
        else
            title = std::string(newSessionTitle);

        // Built in place: a summary is a large value.
        SessionSummary& summary = built.emplace_back();
        summary.id = id;
        summary.title = std::move(title);
        summary.machineId = machineId;
        summary.agent = agent;
        summary.agentFlavor = flavor;
        summary.customTitle = customTitle(metadata);
        // Only an open timeline can add to the cached first texts.
        if (cachedFirst != nullptr)
            summary.firstUserText = *cachedFirst;
        else if (open != nullptr)
            summary.firstUserText = firstUserText(id);
        summary.lastAgentText = lastAgentTextOf(unreadable, isThinking, metadataPtr, open, last, live);
        summary.createdAt = record.createdAt;
        summary.updatedAt = record.updatedAt;
        summary.active = active;
        summary.activeAt = activeAt;
        summary.isThinking = isThinking;
        summary.pendingApprovalCount = active ? static_cast<std::int64_t>(pendingRequests.size()) : 0;
        summary.pendingQuestionCount = active ? pendingQuestions : 0;
        summary.resumeUnavailableReason = resumeUnavailable;
        summary.encryptionUnavailable = encryptionUnavailable;
        summary.encryptionUnavailableReason = encryptionUnavailableReason;
        summary.nativeSessionKey = nativeSessionKey(flavor, metadata);
        summary.extraNativeKeys = nativeSessionKeys(flavor, metadata);
        summary.messageSeq = std::max(record.seq, last == nullptr ? std::int64_t{0} : *last);
        summary.lastMessageAt = messageTimeOf(unreadable, metadataPtr, live, open);
        if (gone)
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
            if (agent == SyncAgent::dsh)
                summary.dshSession = metadata->dshSession;
            summary.zent = metadata->zent;
        }
        if (agentState != nullptr) {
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
    rebuildApprovalsAndSessions();
    persistMessages(sessionId);
}

} // namespace zentrova::kit
