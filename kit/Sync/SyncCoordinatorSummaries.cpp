// The session list and the approval inbox as the phone shows them, derived again from the engine's
// state after every change; the first user text, last agent reply and last message time of a
// session; and the timer that ends a session's "thinking" state when no further activity comes.

#include "kit/Prefs/PurgedSessions.hpp"
#include "kit/Sync/ConversationListJournal.hpp"
#include "kit/Sync/ResultOnlyText.hpp"
#include "kit/Sync/SyncCoordinator.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

// Derives the whole session list and approval inbox from the engine's records, metadata, agent
// states, activities and open timelines, then replaces both in the snapshot and publishes it. For
// each listed session the rebuild asks the text and time readers further down for the first
// prompt, the latest agent reply and the last message time. The thinking timer leads back into the
// same rebuild, which judges by the clock whether a session still counts as thinking. The engine's
// methods here assert the strand, so they read the shared maps without locks and keep pointers
// into them for the length of a call.
constexpr std::string_view newSessionTitle = "新会话";
constexpr std::string_view unreadableSessionTitle = "无法解密的会话";
constexpr std::string_view endedSessionReason = "会话已结束";

/// The last `limit` user-perceived characters of `text`.
std::string lastCharacters(const std::string& text, std::size_t limit) {
    // A character is at least one byte, so a text of `limit` bytes or fewer fits whole.
    if (text.size() <= limit)
        return text;
    // The cut is made by characters, so a multi-byte character is never split. With a limit of 4,
    // "héllo" is 6 bytes and passes the byte test above, splits into 5 characters, and comes back
    // as "éllo".
    auto characters = platform::text::characters(text);
    if (characters.size() <= limit)
        return text;
    std::string tail;
    for (auto it = characters.end() - static_cast<std::ptrdiff_t>(limit); it != characters.end(); ++it)
        tail += *it;
    return tail;
}

// Queued rows share one marker sequence, which says nothing about their place among the relay's
// rows. Readers skip them before they compare sequences or judge whether a timeline could be
// decrypted.
bool isQueuedRow(const TimelineMessage& row) {
    return row.seq == TimelineMessage::outboxSeq;
}

// The words are matched exactly, including case. A missing status and a word not listed here both
// end as expired, so a completed request never shows as pending.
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
    // Any failure in the encode and decode round trip ends here. One malformed description costs
    // that approval its summary, while the rebuild of all the other sessions goes on.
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
    // The lists are compared position by position, so the id also catches a changed order. Fields
    // such as the thinking flag or the activity time are left out, and a change in them alone does
    // not call for a new save.
    return a.id == b.id && a.title == b.title && a.summaryText == b.summaryText &&
           a.firstUserText == b.firstUserText && a.lastAgentText == b.lastAgentText &&
           a.lastMessageAt == b.lastMessageAt && a.lastReplySeq == b.lastReplySeq &&
           a.pendingApprovalCount == b.pendingApprovalCount &&
           a.encryptionUnavailable == b.encryptionUnavailable;
}

} // namespace

// Builds both lists from nothing on each call instead of patching the old ones, so a caller
// changes the engine's maps first and then calls this. It never suspends, which keeps the pointers
// taken into the maps valid through the pass.
void SyncCoordinator::rebuildApprovalsAndSessions() {
    assertOnStrand();
    // One reading of the clock serves the whole pass, so all sessions are measured against the
    // same moment when their thinking state is judged.
    const Date now = clock.now();
    // Read once for the whole pass: the carrier copies its set on every read.
    const SessionIDSet tombstones = PurgedSessions::tombstones();
    std::set<std::string> knownMachineIDs;
    for (const auto& entry : machineRecords)
        knownMachineIDs.insert(knownMachineIDs.end(), entry.first);

    std::vector<SessionSummary> sessions;
    sessions.reserve(sessionRecords.size());
    std::vector<ApprovalSummary> approvals;
    for (const auto& [id, record] : sessionRecords) {
        auto metadataEntry = sessionMetadata.find(id);
        const SessionMetadata* metadataPtr =
            metadataEntry == sessionMetadata.end() ? nullptr : &metadataEntry->second;
        // isPurged, with the tombstones and machines read once.
        if (tombstones.contains(id))
            continue;
        // A session is hidden when its computer is unknown to the account, with the cheap tests
        // placed before the full check. A session gone on the server stays listed regardless, and
        // so does one whose metadata is absent or names no machine.
        if (!goneOnServerSessionIDs.contains(id) && metadataPtr != nullptr && metadataPtr->machineId &&
            !knownMachineIDs.contains(*metadataPtr->machineId) &&
            isUnknownComputer(*metadataPtr, knownMachineIDs))
            continue;
        // A child session is left out of the list only while its parent's record exists. An orphan
        // gets a row of its own, and the comparison with its own id keeps a session that names
        // itself as parent from disappearing.
        if (metadataPtr != nullptr && metadataPtr->parentSessionId &&
            !metadataPtr->parentSessionId->empty() && *metadataPtr->parentSessionId != id &&
            sessionRecords.contains(*metadataPtr->parentSessionId))
            continue;
        const std::optional<SessionMetadata> metadata =
            metadataPtr ? std::optional<SessionMetadata>(*metadataPtr) : std::nullopt;

        bool encryptionUnavailable = false;
        std::optional<SessionUnreadableReason> encryptionUnavailableReason;
        const bool unreadable = unreadableKeys.contains(id);
        auto open = openTimelines.find(id);
        // The key mark outranks the timeline and is the only source of a reason. A session judged
        // by its rows alone can be flagged as unavailable but carries no reason.
        if (unreadable) {
            encryptionUnavailable = true;
            encryptionUnavailableReason = unreadableKeys.at(id);
        } else if (open != openTimelines.end()) {
            // Both flags are needed because an empty timeline, or one with only queued rows,
            // proves nothing about the key and must count as readable. Three placeholders and a
            // queued row give unavailable; one readable relay row among them is enough to clear
            // it.
            bool anyRow = false;
            bool allPlaceholders = true;
            for (const auto& row : open->second) {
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

        auto stateEntry = agentStates.find(id);
        const AgentState* agentState = stateEntry == agentStates.end() ? nullptr : &stateEntry->second;
        // Holds pointers into the agent state, not copies. They are used further down in the same
        // pass, before anything could change that state.
        std::vector<std::pair<const std::string*, const AgentPermissionRequest*>> pendingRequests;
        std::int64_t pendingQuestions = 0;
        if (agentState != nullptr) {
            // A request found in both maps counts as completed only, so its id enters the inbox
            // once. With requests a and b and a already completed, b is collected here and a is
            // added from the completed map.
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
        if (metadata && metadata->flavor)
            flavor = platform::text::lowercased(*metadata->flavor);
        // A flavor that is not recognised becomes the unknown agent, yet the lowercased flavor
        // itself is still carried in the summary.
        const SyncAgent agent = flavor ? syncAgent(*flavor).value_or(SyncAgent::unknown) : SyncAgent::unknown;

        const auto machineId =
            effectiveMachineID(metadata ? metadata->machineId : std::nullopt, knownMachineIDs);
        bool machineOnline = false;
        // Stays empty when the machine has no metadata, so the resume check can tell "not known"
        // from a plain no.
        std::optional<bool> resumeRPCAvailable;
        if (machineId) {
            if (auto machine = machineRecords.find(*machineId); machine != machineRecords.end())
                machineOnline = machine->second.active;
            if (auto machine = machineMetadata.find(*machineId); machine != machineMetadata.end())
                resumeRPCAvailable = machine->second.resumeSupportRPCAvailable;
        }
        auto resumeUnavailable = resumeAvailability(record, metadata, machineOnline, resumeRPCAvailable);

        auto activity = activities.find(id);
        const bool hasActivity = activity != activities.end();
        // The live activity entry replaces the record for both values together. Taking one from
        // each source could pair an active flag with the time of a different report.
        const bool active = hasActivity ? activity->second.active : record.active;
        const std::int64_t activeAt = hasActivity ? activity->second.activeAt : record.activeAt;

        for (const auto& [key, request] : pendingRequests) {
            ApprovalSummary approval;
            approval.id = *key;
            approval.sessionId = id;
            approval.agent = agent;
            approval.tool = request->tool.value_or("unknown");
            approval.arguments = request->arguments;
            approval.argumentsSummary = argumentsSummary(request->arguments);
            approval.createdAt = request->createdAt.value_or(0);
            // A request left open by a session that is no longer active cannot be shown as
            // waiting. It stays in the inbox as expired, with the ended-session text as its
            // reason.
            approval.status = active ? ApprovalSummaryStatus::pending : ApprovalSummaryStatus::expired;
            if (!active)
                approval.reason = std::string(endedSessionReason);
            approval.summary = approvalDescription(request->summary);
            approvals.push_back(std::move(approval));
        }
        if (agentState != nullptr && agentState->completedRequests)
            for (const auto& [key, completed] : *agentState->completedRequests) {
                // Completed requests keep the status they were given, whether or not the session
                // is still active.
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

        // The unreadable title comes first, even when metadata holds a name. After that the name
        // wins over the summary text, and presence is what counts: an empty name is used as it is.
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

        // The comparison is strict, so activity exactly as old as the window no longer counts. The
        // expiry handler at the end uses the same boundary, and the two must change together or
        // its rebuild could still show the session as thinking.
        const bool isThinking =
            hasActivity && activity->second.thinking && now - activity->second.receivedAt < thinkingWindow;

        SessionSummary summary;
        summary.id = id;
        summary.title = std::move(title);
        summary.machineId = machineId;
        summary.agent = agent;
        summary.agentFlavor = flavor;
        summary.customTitle = customTitle(metadata);
        summary.firstUserText = firstUserText(id);
        summary.lastAgentText = lastAgentText(id);
        summary.createdAt = record.createdAt;
        summary.updatedAt = record.updatedAt;
        summary.active = active;
        summary.activeAt = activeAt;
        summary.isThinking = isThinking;
        // Counts are zero for an inactive session even though its requests remain in the inbox.
        // With two open requests and no activity, the inbox gains two expired entries and the
        // count here is 0, so the session is not lifted to the top of the list.
        summary.pendingApprovalCount = active ? static_cast<std::int64_t>(pendingRequests.size()) : 0;
        summary.pendingQuestionCount = active ? pendingQuestions : 0;
        summary.resumeUnavailableReason = resumeUnavailable;
        summary.encryptionUnavailable = encryptionUnavailable;
        summary.encryptionUnavailableReason = encryptionUnavailableReason;
        summary.nativeSessionKey = nativeSessionKey(flavor, metadata);
        summary.extraNativeKeys = nativeSessionKeys(flavor, metadata);
        auto last = lastSequence.find(id);
        // The record and the sequence tracker can be apart, so the higher one is taken: a record
        // at 40 and a tracked 43 give 43. A session without a tracked sequence counts as 0 there.
        summary.messageSeq =
            std::max(record.seq, last == lastSequence.end() ? std::int64_t{0} : last->second);
        summary.lastMessageAt = messageTime(id);
        if (goneOnServerSessionIDs.contains(id))
            summary.goneOnServer = true;
        // The list is created even without metadata, so it is present but possibly empty. The
        // inserts below dereference it and depend on this step.
        summary.slashCommands.emplace();
        if (metadata) {
            summary.path = metadata->path;
            summary.host = metadata->host;
            summary.hostPid = metadata->hostPid;
            if (metadata->summary)
                summary.summaryText = metadata->summary->text;
            summary.nativeTitle = metadata->name;
            // The metadata's prompt title only fills in when the session's own rows gave no first
            // user text.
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
            // The fallback word keeps a background session recognisable when its metadata gives no
            // reason, because an unset field would look like an ordinary session.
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
            // The field is left unset instead of holding an empty list when no run remains after
            // cleaning.
            if (!runs.empty())
                summary.subagentRuns = std::move(runs);
        }
        sessions.push_back(std::move(summary));
    }

    // Ties on both keys keep the record map's order (by session id).
    std::stable_sort(sessions.begin(), sessions.end(), [](const SessionSummary& a, const SessionSummary& b) {
        // Sessions waiting for an approval come first, whatever their age. One with a pending
        // request updated at 100 stands above one with none updated at 900; among equal counts the
        // newer update leads.
        if (a.pendingApprovalCount != b.pendingApprovalCount)
            return a.pendingApprovalCount > b.pendingApprovalCount;
        return a.updatedAt > b.updatedAt;
    });
    // This has to run before the snapshot is overwritten, because it compares the new list with
    // the previous one. Once the flag is set the comparison is skipped, and a save is scheduled
    // only if no save task is already held.
    if (!listCheckpointNeeded) {
        const bool changed =
            sessions.size() != snapshot.sessions.size() ||
            !std::equal(sessions.begin(), sessions.end(), snapshot.sessions.begin(), sameListFacts);
        if (changed) {
            listCheckpointNeeded = true;
            if (!sessionRecordsPersistTask)
                persistSessionRecordsSoon();
        }
    }
    snapshot.sessions = std::move(sessions);
    // Newest requests come first. A request without a creation time was given 0 above and so falls
    // behind those with a positive time.
    std::stable_sort(
        approvals.begin(), approvals.end(),
        [](const ApprovalSummary& a, const ApprovalSummary& b) { return a.createdAt > b.createdAt; });
    snapshot.approvals = std::move(approvals);
    // Both lists are in place before this call, so observers never get new sessions next to old
    // approvals. The journal then reads the same finished snapshot.
    publish();
    ConversationListJournal::publish(snapshot.sessions, snapshot.machines, epochMilliseconds(clock.now()));
}

// Answers from the cache when it can and otherwise searches the open timeline. A found text is
// kept and no longer depends on the timeline being open.
std::optional<std::string> SyncCoordinator::firstUserText(const std::string& sessionId) {
    assertOnStrand();
    if (auto cached = firstUserTexts.find(sessionId); cached != firstUserTexts.end())
        return cached->second;
    if (firstUserTextKnownMissing.contains(sessionId))
        return std::nullopt;
    auto open = openTimelines.find(sessionId);
    // A closed timeline is not marked as missing, so opening it later can still yield the text.
    if (open == openTimelines.end())
        return std::nullopt;
    const auto& rows = open->second;
    std::optional<std::int64_t> lowest;
    for (const auto& row : rows)
        if (!lowest || row.seq < *lowest)
            lowest = row.seq;
    // Only rows that reach down to sequence 1 or lower prove that the start is loaded. Rows 5 to
    // 40 have a lowest of 5 and set the mark, since their first user text may be a later one; rows
    // 1 to 12 go on to the search. An empty timeline sets the mark too.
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
    // Nothing is remembered here: the start is loaded but holds no readable user text yet, so the
    // next call searches again.
    return std::nullopt;
}

// Chooses between the timeline's rows, the metadata's reply preview and the live text held for a
// closed session. An unreadable key gives nothing, and while a turn is running the preview is
// ignored, as it belongs to an earlier reply.
std::optional<std::string> SyncCoordinator::lastAgentText(const std::string& sessionId) {
    assertOnStrand();
    if (unreadableKeys.contains(sessionId))
        return std::nullopt;
    const bool running = isTurnRunning(sessionId);
    const SessionMetadata::ReplyPreview* preview = nullptr;
    if (!running)
        if (auto metadata = sessionMetadata.find(sessionId);
            metadata != sessionMetadata.end() && metadata->second.replyPreview)
            preview = &*metadata->second.replyPreview;

    if (auto open = openTimelines.find(sessionId); open != openTimelines.end()) {
        if (preview != nullptr) {
            auto last = lastSequence.find(sessionId);
            // The preview wins only when it is ahead of what has been received. With a last
            // sequence of 40 and a preview at 42 the preview is returned; at 42 and 42 the rows
            // decide. Without a tracked sequence a preview above 0 is enough.
            if (last != lastSequence.end() ? last->second < preview->seq : preview->seq > 0)
                return preview->text;
        }
        const auto& rows = open->second;
        const auto finals = ResultOnlyText::finalReplyIDs(rows, !running);
        // The walk goes from the newest row back and accepts only rows named as final replies, so
        // text written in the middle of a turn is not mistaken for the answer.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row)
            if (row->role == TimelineRole::agent && !row->text.empty() && finals.contains(row->id))
                return lastCharacters(row->text, liveAgentTextLimit);
        // An open timeline is the authority once the preview has been ruled out. It does not fall
        // through to the live text below.
        return std::nullopt;
    }
    if (running)
        return std::nullopt;
    auto live = liveAgentTexts.find(sessionId);
    if (preview == nullptr)
        return live == liveAgentTexts.end() ? std::nullopt : std::optional<std::string>(live->second.text);
    // On equal sequences the live text is kept: live 12 against preview 12 returns the live one,
    // and live 11 returns the preview.
    if (live != liveAgentTexts.end())
        return live->second.seq < preview->seq ? preview->text : live->second.text;
    if (preview->seq > 0)
        return preview->text;
    return std::nullopt;
}

// Starts from the preview's time, lets a newer live text replace it, and lets a newer open row
// replace both. Preview 10 with live 12 gives the live time, unless a user or agent row above 12
// has text and a time.
std::optional<std::int64_t> SyncCoordinator::messageTime(const std::string& sessionId) {
    assertOnStrand();
    if (unreadableKeys.contains(sessionId))
        return std::nullopt;
    std::int64_t baseSeq = 0;
    std::optional<std::int64_t> baseTime;
    // A preview without a time is not used as a base at all. Its sequence would otherwise hold
    // back older sources that do have one.
    if (auto metadata = sessionMetadata.find(sessionId); metadata != sessionMetadata.end() &&
                                                         metadata->second.replyPreview &&
                                                         metadata->second.replyPreview->createdAt) {
        baseSeq = metadata->second.replyPreview->seq;
        baseTime = metadata->second.replyPreview->createdAt;
    }
    if (auto live = liveAgentTexts.find(sessionId);
        live != liveAgentTexts.end() && live->second.seq > baseSeq && live->second.createdAt > 0) {
        baseSeq = live->second.seq;
        baseTime = live->second.createdAt;
    }
    if (auto open = openTimelines.find(sessionId); open != openTimelines.end()) {
        const auto& rows = open->second;
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            if (isQueuedRow(*row))
                continue;
            // Rows are in timeline order, so from here back none can be newer than the base and
            // the search ends. Queued rows are skipped before this test because their marker
            // sequence could end it too early.
            if (row->seq <= baseSeq)
                break;
            // Rows without a time, without text, still encrypted or from other roles do not count
            // as messages; the search moves on to the next older row.
            if (row->createdAt >= 1 && !row->isEncryptedPlaceholder &&
                (row->role == TimelineRole::user || row->role == TimelineRole::agent) && !row->text.empty())
                return row->createdAt;
        }
    }
    return baseTime;
}

// Each call restarts the wait, so a session has at most one timer and steady activity keeps
// pushing the end back.
void SyncCoordinator::scheduleThinkingExpiry(const std::string& sessionId) {
    assertOnStrand();
    if (auto running = thinkingExpiryTasks.find(sessionId); running != thinkingExpiryTasks.end()) {
        running->second.cancel();
        thinkingExpiryTasks.erase(running);
    }
    // The task holds the engine weakly, so a pending wait does not keep it alive. The sleeper is
    // captured separately because it is used before the engine is locked, and it must outlive the
    // wait.
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    platform::Sleeper& wait = sleeper;
    thinkingExpiryTasks.insert_or_assign(
        sessionId, platform::Runtime::spawn(strand(), [weak, &wait, sessionId]() -> platform::Async<void> {
            // A false result means the wait was cancelled by a newer schedule. Leaving at once
            // keeps the old task from erasing the entry that now belongs to its successor.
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
    // The entry goes first, on every path, because the wait it stood for is over even if the
    // session turns out to be still thinking.
    thinkingExpiryTasks.erase(sessionId);
    auto activity = activities.find(sessionId);
    // Activity is checked again since it may have ended, vanished or been renewed during the wait.
    // Only a thinking state that has outlived its window goes further.
    if (activity == activities.end() || !activity->second.thinking ||
        clock.now() - activity->second.receivedAt < thinkingWindow)
        return;
    // The stored thinking flag is left as it is; the rebuild sees that the window has passed and
    // shows the session as idle. The messages are persisted after that.
    rebuildApprovalsAndSessions();
    persistMessages(sessionId);
}

} // namespace zentrova::kit
