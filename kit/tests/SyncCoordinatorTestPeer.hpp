/*
 * Hands out direct references to the sync engine's members, so a test can arrange a state, let the
 * engine work on it and read the outcome from the same storage. An accessor called with a mutable
 * engine gives a reference that writes through; the overload for a const engine gives a read-only
 * one. Some accessors name a member of the engine itself, others step through a part it holds:
 * `liveEvents`, `awaitingSessions`, `sends`, `catchUps`, `computerHistory`, `holes` or
 * `connection`. Nothing is stored, copied or locked on the way, so the caller must keep to the
 * strand and must not use a reference after the engine is gone.
 */
#pragma once
// The one way a test reaches the sync engine's private state: each stored property by its name, read or
// changed in place (`SyncCoordinatorTestPeer::outbox(engine)`), and the timing overrides a test sets in
// place of the engine's delays (nanoseconds) and of its machine clock (milliseconds). Strand only, like
// the state itself: a test reaches it inside `onStrand` (the harness's `onEngine`) or before the engine
// runs anything. The outbox's state (records, holds, flush runs, send state, its timing overrides) is
// the engine's outbox part's (SyncOutbox), the catch-up's its catch-up part's (SyncCatchUp) and the
// connection and app state its connection part's (SyncConnection) and the held live messages their
// holding area's (SyncAwaitingSessions), the relay gaps' theirs (SyncRelayGaps) and the paging of
// the computers' history its part's (SyncComputerHistory), each reached through its part under the
// same names.

#include "kit/SyncEngine/SyncCoordinator.hpp"

namespace zentrova::kit {

// Access to a private member depends on a friend declaration that names this class, so its name
// and namespace must stay in step with the classes it reaches into. The return types are deduced,
// which lets a member change its type without an edit here. A renamed or moved member is
// different: the bodies are ordinary inline functions, so every source that includes this header
// stops compiling, even if it never calls the accessor concerned.
class SyncCoordinatorTestPeer {
public:
    // The result is a reference, but plain `auto x = api(engine)` would drop it and try to copy
    // the member. A test that means to change the engine must bind with `auto&` or assign straight
    // to the call.
    static auto& api(SyncCoordinator& engine) { return engine.api; }
    // Chosen when the engine is const. The explicit `const` in the return type keeps the result
    // read-only even for a member declared as a reference, where a const engine alone would not.
    // For a pointer or smart pointer it protects the pointer itself, not the object it points to.
    static const auto& api(const SyncCoordinator& engine) { return engine.api; }
    static auto& realtime(SyncCoordinator& engine) { return engine.realtime; }
    static const auto& realtime(const SyncCoordinator& engine) { return engine.realtime; }
    static auto& accountKeys(SyncCoordinator& engine) { return engine.accountKeys; }
    static const auto& accountKeys(const SyncCoordinator& engine) { return engine.accountKeys; }
    static auto& disk(SyncCoordinator& engine) { return engine.disk; }
    static const auto& disk(const SyncCoordinator& engine) { return engine.disk; }
    static auto& detailCacheGate(SyncCoordinator& engine) { return engine.detailCacheGate; }
    static const auto& detailCacheGate(const SyncCoordinator& engine) { return engine.detailCacheGate; }
    static auto& terminalKV(SyncCoordinator& engine) { return engine.terminalKV; }
    static const auto& terminalKV(const SyncCoordinator& engine) { return engine.terminalKV; }
    static auto& terminalStatusHub(SyncCoordinator& engine) { return engine.terminalStatusHub; }
    static const auto& terminalStatusHub(const SyncCoordinator& engine) { return engine.terminalStatusHub; }
    static auto& networkMonitor(SyncCoordinator& engine) { return engine.networkMonitor; }
    static const auto& networkMonitor(const SyncCoordinator& engine) { return engine.networkMonitor; }
    static auto& relayClientID(SyncCoordinator& engine) { return engine.relayClientID; }
    static const auto& relayClientID(const SyncCoordinator& engine) { return engine.relayClientID; }
    // Replacing this, `sleeper` or `makeUUID` affects code that reads the member afterwards. A
    // value already taken from the old one stays as it was, so a test that needs predictable times
    // or identifiers should put its own in place before it starts engine work.
    static auto& clock(SyncCoordinator& engine) { return engine.clock; }
    static const auto& clock(const SyncCoordinator& engine) { return engine.clock; }
    static auto& sleeper(SyncCoordinator& engine) { return engine.sleeper; }
    static const auto& sleeper(const SyncCoordinator& engine) { return engine.sleeper; }
    static auto& makeUUID(SyncCoordinator& engine) { return engine.makeUUID; }
    static const auto& makeUUID(const SyncCoordinator& engine) { return engine.makeUUID; }
    // Assigning a snapshot through this reference changes the stored value and nothing else. No
    // accessor calls an engine method, so the entries in `snapshotSinks` are not told of the edit
    // by the assignment itself.
    static auto& snapshot(SyncCoordinator& engine) { return engine.snapshot; }
    static const auto& snapshot(const SyncCoordinator& engine) { return engine.snapshot; }
    static auto& summaryReuse(SyncCoordinator& engine) { return engine.summaryReuse; }
    static const auto& summaryReuse(const SyncCoordinator& engine) { return engine.summaryReuse; }
    static auto& touchedSummaries(SyncCoordinator& engine) { return engine.touchedSummaries; }
    static const auto& touchedSummaries(const SyncCoordinator& engine) { return engine.touchedSummaries; }
    static auto& summaryRebuilds(SyncCoordinator& engine) { return engine.summaryRebuilds; }
    static const auto& summaryRebuilds(const SyncCoordinator& engine) { return engine.summaryRebuilds; }
    static auto& snapshotSinks(SyncCoordinator& engine) { return engine.snapshotSinks; }
    static const auto& snapshotSinks(const SyncCoordinator& engine) { return engine.snapshotSinks; }
    static auto& lastPublishAt(SyncCoordinator& engine) { return engine.lastPublishAt; }
    static const auto& lastPublishAt(const SyncCoordinator& engine) { return engine.lastPublishAt; }
    // Looking at a task member neither starts the task nor waits for it. A test that checks what
    // the task produces has to let it finish first, or it reads the state from before the work.
    // The same holds for the other task accessors below.
    static auto& publishTask(SyncCoordinator& engine) { return engine.publishTask; }
    static const auto& publishTask(const SyncCoordinator& engine) { return engine.publishTask; }
    static auto& lastRefreshFailure(SyncCoordinator& engine) { return engine.lastRefreshFailure; }
    static const auto& lastRefreshFailure(const SyncCoordinator& engine) { return engine.lastRefreshFailure; }
    static auto& lastRefreshFinishedAt(SyncCoordinator& engine) { return engine.lastRefreshFinishedAt; }
    static const auto& lastRefreshFinishedAt(const SyncCoordinator& engine) {
        return engine.lastRefreshFinishedAt;
    }
    static auto& needsRefresh(SyncCoordinator& engine) { return engine.needsRefresh; }
    static const auto& needsRefresh(const SyncCoordinator& engine) { return engine.needsRefresh; }
    static auto& runTasks(SyncCoordinator& engine) { return engine.runTasks; }
    static const auto& runTasks(const SyncCoordinator& engine) { return engine.runTasks; }
    static auto& sessionRecords(SyncCoordinator& engine) { return engine.sessionRecords; }
    static const auto& sessionRecords(const SyncCoordinator& engine) { return engine.sessionRecords; }
    // This cursor, `sessionsComplete` and `sessionsNextPageCursor` are three separate members.
    // Nothing here derives one from another, so a test that poses a half-loaded list has to give
    // each of them a value that fits the others.
    static auto& sessionsCursor(SyncCoordinator& engine) { return engine.sessionsCursor; }
    static const auto& sessionsCursor(const SyncCoordinator& engine) { return engine.sessionsCursor; }
    static auto& sessionsComplete(SyncCoordinator& engine) { return engine.sessionsComplete; }
    static const auto& sessionsComplete(const SyncCoordinator& engine) { return engine.sessionsComplete; }
    static auto& sessionsNextPageCursor(SyncCoordinator& engine) { return engine.sessionsNextPageCursor; }
    static const auto& sessionsNextPageCursor(const SyncCoordinator& engine) {
        return engine.sessionsNextPageCursor;
    }
    // Separate storage from `sessionRecords`: filling one does not fill the other. A test has to
    // choose the member that matches the stage it poses, and check the same one afterwards.
    static auto& restoredRecords(SyncCoordinator& engine) { return engine.restoredRecords; }
    static const auto& restoredRecords(const SyncCoordinator& engine) { return engine.restoredRecords; }
    static auto& restoredOpenings(SyncCoordinator& engine) { return engine.restoredOpenings; }
    static const auto& restoredOpenings(const SyncCoordinator& engine) { return engine.restoredOpenings; }
    // This accessor has no const overload, so a helper that calls it must take the engine by
    // mutable reference; with a const engine the call does not compile.
    static auto& sessionRecordsPersistTask(SyncCoordinator& engine) {
        return engine.sessionRecordsPersistTask;
    }
    static auto& listCheckpointNeeded(SyncCoordinator& engine) { return engine.listCheckpointNeeded; }
    static const auto& listCheckpointNeeded(const SyncCoordinator& engine) {
        return engine.listCheckpointNeeded;
    }
    static auto& byIDTasks(SyncCoordinator& engine) { return engine.byIDTasks; }
    static const auto& byIDTasks(const SyncCoordinator& engine) { return engine.byIDTasks; }
    static auto& byIDRequestIDs(SyncCoordinator& engine) { return engine.byIDRequestIDs; }
    static const auto& byIDRequestIDs(const SyncCoordinator& engine) { return engine.byIDRequestIDs; }
    static auto& phoneAuthoredSessionIDs(SyncCoordinator& engine) { return engine.phoneAuthoredSessionIDs; }
    static const auto& phoneAuthoredSessionIDs(const SyncCoordinator& engine) {
        return engine.phoneAuthoredSessionIDs;
    }
    static auto& goneOnServerSessionIDs(SyncCoordinator& engine) { return engine.goneOnServerSessionIDs; }
    static const auto& goneOnServerSessionIDs(const SyncCoordinator& engine) {
        return engine.goneOnServerSessionIDs;
    }
    // The flag and `phoneAuthoredBackfillTask` are held apart. Resetting the flag leaves the task
    // member as it was, so a test that wants the backfill to look untouched has to consider both.
    static auto& phoneAuthoredBackfilled(SyncCoordinator& engine) { return engine.phoneAuthoredBackfilled; }
    static const auto& phoneAuthoredBackfilled(const SyncCoordinator& engine) {
        return engine.phoneAuthoredBackfilled;
    }
    // Like `sessionMarkersWriteFailed` just below, this can be reached through a mutable engine
    // and not through a const one.
    static auto& phoneAuthoredBackfillTask(SyncCoordinator& engine) {
        return engine.phoneAuthoredBackfillTask;
    }
    static auto& sessionMarkersWriteFailed(SyncCoordinator& engine) {
        return engine.sessionMarkersWriteFailed;
    }
    static auto& pinnedSessionIDs(SyncCoordinator& engine) { return engine.pinnedSessionIDs; }
    static const auto& pinnedSessionIDs(const SyncCoordinator& engine) { return engine.pinnedSessionIDs; }
    // Session key material is spread over this member, `sessionCryptos` and `sessionKeyBlobs`,
    // with `machineCryptos` and `unreadableKeys` beside them. Erasing an entry from one leaves the
    // others unchanged, so a test that poses a missing or replaced key must adjust each member
    // that the tested path reads, or an older entry may still answer.
    static auto& sessionKeys(SyncCoordinator& engine) { return engine.sessionKeys; }
    static const auto& sessionKeys(const SyncCoordinator& engine) { return engine.sessionKeys; }
    static auto& sessionCryptos(SyncCoordinator& engine) { return engine.sessionCryptos; }
    static const auto& sessionCryptos(const SyncCoordinator& engine) { return engine.sessionCryptos; }
    static auto& sessionKeyBlobs(SyncCoordinator& engine) { return engine.sessionKeyBlobs; }
    static const auto& sessionKeyBlobs(const SyncCoordinator& engine) { return engine.sessionKeyBlobs; }
    static auto& machineCryptos(SyncCoordinator& engine) { return engine.machineCryptos; }
    static const auto& machineCryptos(const SyncCoordinator& engine) { return engine.machineCryptos; }
    static auto& unreadableKeys(SyncCoordinator& engine) { return engine.unreadableKeys; }
    static const auto& unreadableKeys(const SyncCoordinator& engine) { return engine.unreadableKeys; }
    // Metadata is held apart from the `sessionRecords` reached above. A test that changes a record
    // here does not thereby change the metadata, and the two can disagree until engine code brings
    // them together.
    static auto& sessionMetadata(SyncCoordinator& engine) { return engine.sessionMetadata; }
    static const auto& sessionMetadata(const SyncCoordinator& engine) { return engine.sessionMetadata; }
    static auto& agentStates(SyncCoordinator& engine) { return engine.agentStates; }
    static const auto& agentStates(const SyncCoordinator& engine) { return engine.agentStates; }
    static auto& activities(SyncCoordinator& engine) { return engine.activities; }
    static const auto& activities(const SyncCoordinator& engine) { return engine.activities; }
    // Held apart from `activities`, so removing an activity through its accessor leaves any entry
    // in this member in place. Clear both when a test needs a session with no earlier activity
    // behind it.
    static auto& thinkingExpiryTasks(SyncCoordinator& engine) { return engine.thinkingExpiryTasks; }
    static const auto& thinkingExpiryTasks(const SyncCoordinator& engine) {
        return engine.thinkingExpiryTasks;
    }
    static auto& liveAgentTexts(SyncCoordinator& engine) { return engine.liveAgentTexts; }
    static const auto& liveAgentTexts(const SyncCoordinator& engine) { return engine.liveAgentTexts; }
    static auto& firstUserTexts(SyncCoordinator& engine) { return engine.firstUserTexts; }
    static const auto& firstUserTexts(const SyncCoordinator& engine) { return engine.firstUserTexts; }
    // The texts themselves are in `firstUserTexts`, while this is a member of its own; setting up
    // one says nothing to the other. It too is offered for a mutable engine alone.
    static auto& firstUserTextKnownMissing(SyncCoordinator& engine) {
        return engine.firstUserTextKnownMissing;
    }
    // A computer's state is split among this member and the other `machine...` members that
    // follow. Adding a record here does not create its metadata or its online state, so a test
    // must seed those as well if the path it runs looks at them.
    static auto& machineRecords(SyncCoordinator& engine) { return engine.machineRecords; }
    static const auto& machineRecords(const SyncCoordinator& engine) { return engine.machineRecords; }
    static auto& machineMetadata(SyncCoordinator& engine) { return engine.machineMetadata; }
    static const auto& machineMetadata(const SyncCoordinator& engine) { return engine.machineMetadata; }
    static auto& machineZent(SyncCoordinator& engine) { return engine.machineZent; }
    static const auto& machineZent(const SyncCoordinator& engine) { return engine.machineZent; }
    static auto& machineLocalPreviews(SyncCoordinator& engine) { return engine.machineLocalPreviews; }
    static const auto& machineLocalPreviews(const SyncCoordinator& engine) {
        return engine.machineLocalPreviews;
    }
    static auto& machineHeartbeatLocal(SyncCoordinator& engine) { return engine.machineHeartbeatLocal; }
    static const auto& machineHeartbeatLocal(const SyncCoordinator& engine) {
        return engine.machineHeartbeatLocal;
    }
    // This member, `machineOfflineEventAt`, `machineSeenActiveAt` and `machineWasOnline` are four
    // independent pieces of state. Moving one time forward does not move the rest, so a test that
    // steps a computer from online to offline by hand has to keep them consistent with each other.
    static auto& machineOfflineSince(SyncCoordinator& engine) { return engine.machineOfflineSince; }
    static const auto& machineOfflineSince(const SyncCoordinator& engine) {
        return engine.machineOfflineSince;
    }
    static auto& machineOfflineEventAt(SyncCoordinator& engine) { return engine.machineOfflineEventAt; }
    static const auto& machineOfflineEventAt(const SyncCoordinator& engine) {
        return engine.machineOfflineEventAt;
    }
    static auto& machineSeenActiveAt(SyncCoordinator& engine) { return engine.machineSeenActiveAt; }
    static const auto& machineSeenActiveAt(const SyncCoordinator& engine) {
        return engine.machineSeenActiveAt;
    }
    static auto& machineWasOnline(SyncCoordinator& engine) { return engine.machineWasOnline; }
    static const auto& machineWasOnline(const SyncCoordinator& engine) { return engine.machineWasOnline; }
    // A name change is tracked in five members: this one, `machineNameGeneration`,
    // `machineNameFailures`, `machineNameGaveUp` and `machineNameRetryTask`. Emptying the pending
    // names does not reset a failure count or a retry, so traces of an earlier attempt remain
    // unless a test clears them too.
    static auto& pendingMachineNames(SyncCoordinator& engine) { return engine.pendingMachineNames; }
    static const auto& pendingMachineNames(const SyncCoordinator& engine) {
        return engine.pendingMachineNames;
    }
    static auto& machineNameGeneration(SyncCoordinator& engine) { return engine.machineNameGeneration; }
    static const auto& machineNameGeneration(const SyncCoordinator& engine) {
        return engine.machineNameGeneration;
    }
    static auto& machineNameFailures(SyncCoordinator& engine) { return engine.machineNameFailures; }
    static const auto& machineNameFailures(const SyncCoordinator& engine) {
        return engine.machineNameFailures;
    }
    static auto& machineNameGaveUp(SyncCoordinator& engine) { return engine.machineNameGaveUp; }
    static const auto& machineNameGaveUp(const SyncCoordinator& engine) { return engine.machineNameGaveUp; }
    static auto& machineNameRetryTask(SyncCoordinator& engine) { return engine.machineNameRetryTask; }
    static const auto& machineNameRetryTask(const SyncCoordinator& engine) {
        return engine.machineNameRetryTask;
    }
    // Three members follow for a conversation's content: this one, `rawTimelines` and
    // `rawChatCache`. Checking just one can miss a stale copy in another, so a test about dropping
    // or replacing content should look at each.
    static auto& openTimelines(SyncCoordinator& engine) { return engine.openTimelines; }
    static const auto& openTimelines(const SyncCoordinator& engine) { return engine.openTimelines; }
    static auto& rawTimelines(SyncCoordinator& engine) { return engine.rawTimelines; }
    static const auto& rawTimelines(const SyncCoordinator& engine) { return engine.rawTimelines; }
    static auto& rawChatCache(SyncCoordinator& engine) { return engine.rawChatCache; }
    static const auto& rawChatCache(const SyncCoordinator& engine) { return engine.rawChatCache; }
    // The returned reference follows the engine. With `const auto& before = lastSequence(engine)`,
    // a later comparison of `before` with the member compares it with itself and passes whatever
    // happened. Copy the value first, as in `auto before = lastSequence(engine)`, to compare the
    // state before and after a step.
    static auto& lastSequence(SyncCoordinator& engine) { return engine.lastSequence; }
    static const auto& lastSequence(const SyncCoordinator& engine) { return engine.lastSequence; }
    static auto& oldestSequence(SyncCoordinator& engine) { return engine.oldestSequence; }
    static const auto& oldestSequence(const SyncCoordinator& engine) { return engine.oldestSequence; }
    static auto& olderExhausted(SyncCoordinator& engine) { return engine.olderExhausted; }
    static const auto& olderExhausted(const SyncCoordinator& engine) { return engine.olderExhausted; }
    // References to single elements need more care than the reference to the member. If this is a
    // container and the engine adds or removes entries, a held element or iterator may no longer
    // be valid, so look it up again after the engine has run.
    static auto& coldOpensInFlight(SyncCoordinator& engine) { return engine.coldOpensInFlight; }
    static const auto& coldOpensInFlight(const SyncCoordinator& engine) { return engine.coldOpensInFlight; }
    static auto& needsLatestJoin(SyncCoordinator& engine) { return engine.needsLatestJoin; }
    static const auto& needsLatestJoin(const SyncCoordinator& engine) { return engine.needsLatestJoin; }
    static auto& bridgeIncomplete(SyncCoordinator& engine) { return engine.bridgeIncomplete; }
    static const auto& bridgeIncomplete(const SyncCoordinator& engine) { return engine.bridgeIncomplete; }
    static auto& latestJoinTasks(SyncCoordinator& engine) { return engine.latestJoinTasks; }
    static const auto& latestJoinTasks(const SyncCoordinator& engine) { return engine.latestJoinTasks; }
    // Lives in `liveEvents`, not in the engine itself as the accessors above do. The same part
    // holds `focusedSessionID`, `lastMessageEventAt`, `selfHealReconnectCount` and
    // `pollIntervalOverride`, which are scattered through this class.
    static auto& lastAccessAt(SyncCoordinator& engine) { return engine.liveEvents.lastAccessAt; }
    static const auto& lastAccessAt(const SyncCoordinator& engine) { return engine.liveEvents.lastAccessAt; }
    static auto& focusedSessionID(SyncCoordinator& engine) { return engine.liveEvents.focusedSessionID; }
    static const auto& focusedSessionID(const SyncCoordinator& engine) {
        return engine.liveEvents.focusedSessionID;
    }
    // Part and member differ by little more than a plural: `awaitingSessions` is the part,
    // `awaitingSession` the member inside it. The tasks are a second member of that part, so
    // emptying the first does not end or remove them.
    static auto& awaitingSession(SyncCoordinator& engine) { return engine.awaitingSessions.awaitingSession; }
    static const auto& awaitingSession(const SyncCoordinator& engine) {
        return engine.awaitingSessions.awaitingSession;
    }
    static auto& awaitingSessionTasks(SyncCoordinator& engine) {
        return engine.awaitingSessions.awaitingSessionTasks;
    }
    static const auto& awaitingSessionTasks(const SyncCoordinator& engine) {
        return engine.awaitingSessions.awaitingSessionTasks;
    }
    static auto& lastMessageEventAt(SyncCoordinator& engine) { return engine.liveEvents.lastMessageEventAt; }
    static const auto& lastMessageEventAt(const SyncCoordinator& engine) {
        return engine.liveEvents.lastMessageEventAt;
    }
    // From here to `trimPending` the members belong to the engine itself again.
    static auto& persistTasks(SyncCoordinator& engine) { return engine.persistTasks; }
    static const auto& persistTasks(const SyncCoordinator& engine) { return engine.persistTasks; }
    static auto& commitTasks(SyncCoordinator& engine) { return engine.commitTasks; }
    static const auto& commitTasks(const SyncCoordinator& engine) { return engine.commitTasks; }
    // The commit state is held in several members: these identifiers, the `commitTasks` above, and
    // the failures and retry tasks below. To pose a commit that has never been tried, a test has
    // to leave all of them empty; clearing the failures alone keeps a retry task that is already
    // stored.
    static auto& committedMessageIDs(SyncCoordinator& engine) { return engine.committedMessageIDs; }
    static const auto& committedMessageIDs(const SyncCoordinator& engine) {
        return engine.committedMessageIDs;
    }
    static auto& commitFailures(SyncCoordinator& engine) { return engine.commitFailures; }
    static const auto& commitFailures(const SyncCoordinator& engine) { return engine.commitFailures; }
    static auto& commitRetryTasks(SyncCoordinator& engine) { return engine.commitRetryTasks; }
    static const auto& commitRetryTasks(const SyncCoordinator& engine) { return engine.commitRetryTasks; }
    static auto& trimPending(SyncCoordinator& engine) { return engine.trimPending; }
    static const auto& trimPending(const SyncCoordinator& engine) { return engine.trimPending; }
    // The send state starts here, and each accessor down to `lastPostDeliveredAt` goes through
    // `sends`. Putting a record straight into the outbox does not start a flush, because no engine
    // method runs; a test has to trigger the sending itself.
    static auto& outbox(SyncCoordinator& engine) { return engine.sends.outbox; }
    static const auto& outbox(const SyncCoordinator& engine) { return engine.sends.outbox; }
    static auto& resentLocalIds(SyncCoordinator& engine) { return engine.sends.resentLocalIds; }
    static const auto& resentLocalIds(const SyncCoordinator& engine) { return engine.sends.resentLocalIds; }
    static auto& heldOutboxes(SyncCoordinator& engine) { return engine.sends.heldOutboxes; }
    static const auto& heldOutboxes(const SyncCoordinator& engine) { return engine.sends.heldOutboxes; }
    // Locks, tasks and generation are three members that describe flush runs together. Erasing a
    // task entry by hand neither releases a lock entry nor changes the generation, so a partly
    // cleared state may be one the engine would not reach by itself.
    static auto& flushLocks(SyncCoordinator& engine) { return engine.sends.flushLocks; }
    static const auto& flushLocks(const SyncCoordinator& engine) { return engine.sends.flushLocks; }
    static auto& flushTasks(SyncCoordinator& engine) { return engine.sends.flushTasks; }
    static const auto& flushTasks(const SyncCoordinator& engine) { return engine.sends.flushTasks; }
    static auto& flushGeneration(SyncCoordinator& engine) { return engine.sends.flushGeneration; }
    static const auto& flushGeneration(const SyncCoordinator& engine) { return engine.sends.flushGeneration; }
    static auto& backoffSleepers(SyncCoordinator& engine) { return engine.sends.backoffSleepers; }
    static const auto& backoffSleepers(const SyncCoordinator& engine) { return engine.sends.backoffSleepers; }
    // The member behind this accessor is `waitingForNetworkSessions`; search for that name to find
    // the engine code that reads or writes it.
    static auto& waitingForNetwork(SyncCoordinator& engine) { return engine.sends.waitingForNetworkSessions; }
    static const auto& waitingForNetwork(const SyncCoordinator& engine) {
        return engine.sends.waitingForNetworkSessions;
    }
    static auto& awaitingOutboxKey(SyncCoordinator& engine) { return engine.sends.awaitingOutboxKey; }
    static const auto& awaitingOutboxKey(const SyncCoordinator& engine) {
        return engine.sends.awaitingOutboxKey;
    }
    static auto& sawTransientSendFailure(SyncCoordinator& engine) {
        return engine.sends.sawTransientSendFailure;
    }
    static const auto& sawTransientSendFailure(const SyncCoordinator& engine) {
        return engine.sends.sawTransientSendFailure;
    }
    static auto& connectionFailureStreak(SyncCoordinator& engine) {
        return engine.sends.connectionFailureStreak;
    }
    static const auto& connectionFailureStreak(const SyncCoordinator& engine) {
        return engine.sends.connectionFailureStreak;
    }
    // Maps to `lastPostDelivered`, without the ending that the accessor's name has.
    static auto& lastPostDeliveredAt(SyncCoordinator& engine) { return engine.sends.lastPostDelivered; }
    static const auto& lastPostDeliveredAt(const SyncCoordinator& engine) {
        return engine.sends.lastPostDelivered;
    }
    static auto& catchUpTasks(SyncCoordinator& engine) { return engine.catchUps.catchUpTasks; }
    static const auto& catchUpTasks(const SyncCoordinator& engine) { return engine.catchUps.catchUpTasks; }
    // Maps to `lastCatchUpAtBySession` in `catchUps`. The failures and retry tasks next to it are
    // separate, so setting a recent time here does not clear an earlier failure.
    static auto& lastCatchUpAt(SyncCoordinator& engine) { return engine.catchUps.lastCatchUpAtBySession; }
    static const auto& lastCatchUpAt(const SyncCoordinator& engine) {
        return engine.catchUps.lastCatchUpAtBySession;
    }
    static auto& catchUpFailed(SyncCoordinator& engine) { return engine.catchUps.catchUpFailed; }
    static const auto& catchUpFailed(const SyncCoordinator& engine) { return engine.catchUps.catchUpFailed; }
    static auto& catchUpRetryTasks(SyncCoordinator& engine) { return engine.catchUps.catchUpRetryTasks; }
    static const auto& catchUpRetryTasks(const SyncCoordinator& engine) {
        return engine.catchUps.catchUpRetryTasks;
    }
    static auto& followUpTasks(SyncCoordinator& engine) { return engine.catchUps.followUpTasks; }
    static const auto& followUpTasks(const SyncCoordinator& engine) { return engine.catchUps.followUpTasks; }
    // The history states and the waiting entries both live in `computerHistory`. A test that ends
    // a request by editing the state must also deal with `relayHistoryWaiting`, since the edit
    // does not wake or remove what waits there.
    static auto& relayHistoryStates(SyncCoordinator& engine) {
        return engine.computerHistory.relayHistoryStates;
    }
    static const auto& relayHistoryStates(const SyncCoordinator& engine) {
        return engine.computerHistory.relayHistoryStates;
    }
    static auto& relayHistoryWaiting(SyncCoordinator& engine) {
        return engine.computerHistory.relayHistoryWaiting;
    }
    static const auto& relayHistoryWaiting(const SyncCoordinator& engine) {
        return engine.computerHistory.relayHistoryWaiting;
    }
    // The gap state lives in the part called `holes`: the gaps, what waits on them, their tasks
    // and `relayGapScanned`. Removing a gap leaves the scanned state alone, so a test that wants a
    // session scanned afresh has to reset that member too.
    static auto& relayGaps(SyncCoordinator& engine) { return engine.holes.relayGaps; }
    static const auto& relayGaps(const SyncCoordinator& engine) { return engine.holes.relayGaps; }
    static auto& relayGapWaiting(SyncCoordinator& engine) { return engine.holes.relayGapWaiting; }
    static const auto& relayGapWaiting(const SyncCoordinator& engine) { return engine.holes.relayGapWaiting; }
    static auto& relayGapTasks(SyncCoordinator& engine) { return engine.holes.relayGapTasks; }
    static const auto& relayGapTasks(const SyncCoordinator& engine) { return engine.holes.relayGapTasks; }
    static auto& relayGapScanned(SyncCoordinator& engine) { return engine.holes.relayGapScanned; }
    static const auto& relayGapScanned(const SyncCoordinator& engine) { return engine.holes.relayGapScanned; }
    // The acknowledgement state belongs to the engine and not to `holes`, although its names
    // resemble those of the gap accessors above. High-water mark, target and durable sequences are
    // separate members, and raising one here moves none of the others.
    static auto& relayAckHighWater(SyncCoordinator& engine) { return engine.relayAckHighWater; }
    static const auto& relayAckHighWater(const SyncCoordinator& engine) { return engine.relayAckHighWater; }
    static auto& relayAckTarget(SyncCoordinator& engine) { return engine.relayAckTarget; }
    static const auto& relayAckTarget(const SyncCoordinator& engine) { return engine.relayAckTarget; }
    static auto& relayDurableServerSeqs(SyncCoordinator& engine) { return engine.relayDurableServerSeqs; }
    static const auto& relayDurableServerSeqs(const SyncCoordinator& engine) {
        return engine.relayDurableServerSeqs;
    }
    static auto& relayAckTask(SyncCoordinator& engine) { return engine.relayAckTask; }
    static const auto& relayAckTask(const SyncCoordinator& engine) { return engine.relayAckTask; }
    static auto& relayAckUnsupported(SyncCoordinator& engine) { return engine.relayAckUnsupported; }
    static const auto& relayAckUnsupported(const SyncCoordinator& engine) {
        return engine.relayAckUnsupported;
    }
    // Reads and writes `isAppActive` in `connection`. Setting it to false does not fill in
    // `backgroundedAt`, so a test that poses an app which has been in the background for a while
    // has to set both by hand.
    static auto& appActive(SyncCoordinator& engine) { return engine.connection.isAppActive; }
    static const auto& appActive(const SyncCoordinator& engine) { return engine.connection.isAppActive; }
    static auto& backgroundedAt(SyncCoordinator& engine) { return engine.connection.backgroundedAt; }
    static const auto& backgroundedAt(const SyncCoordinator& engine) {
        return engine.connection.backgroundedAt;
    }
    static auto& connectionDisplay(SyncCoordinator& engine) { return engine.connection.connectionDisplay; }
    static const auto& connectionDisplay(const SyncCoordinator& engine) {
        return engine.connection.connectionDisplay;
    }
    // The member is `connectedAtTime`, and the accessor for `lastNotConnectedAt` likewise reaches
    // `lastNotConnectedAtTime`. Neither follows from `connectionDisplay`: changing the display
    // leaves both times as they were.
    static auto& connectedAt(SyncCoordinator& engine) { return engine.connection.connectedAtTime; }
    static const auto& connectedAt(const SyncCoordinator& engine) {
        return engine.connection.connectedAtTime;
    }
    static auto& lastNotConnectedAt(SyncCoordinator& engine) {
        return engine.connection.lastNotConnectedAtTime;
    }
    static const auto& lastNotConnectedAt(const SyncCoordinator& engine) {
        return engine.connection.lastNotConnectedAtTime;
    }
    static auto& selfHealReconnectCount(SyncCoordinator& engine) {
        return engine.liveEvents.selfHealReconnectCount;
    }
    static const auto& selfHealReconnectCount(const SyncCoordinator& engine) {
        return engine.liveEvents.selfHealReconnectCount;
    }
    // The overrides begin here and sit with the code they belong to: two in `sends`, one each in
    // `liveEvents` and `catchUps`, and three in the engine. No accessor resets them together, so a
    // test that reuses an engine must restore each one it changed.
    static auto& sendTimeoutOverride(SyncCoordinator& engine) { return engine.sends.sendTimeoutOverride; }
    static const auto& sendTimeoutOverride(const SyncCoordinator& engine) {
        return engine.sends.sendTimeoutOverride;
    }
    static auto& backoffOverride(SyncCoordinator& engine) { return engine.sends.backoffOverride; }
    static const auto& backoffOverride(const SyncCoordinator& engine) { return engine.sends.backoffOverride; }
    static auto& pollIntervalOverride(SyncCoordinator& engine) {
        return engine.liveEvents.pollIntervalOverride;
    }
    static const auto& pollIntervalOverride(const SyncCoordinator& engine) {
        return engine.liveEvents.pollIntervalOverride;
    }
    static auto& catchUpRetryOverride(SyncCoordinator& engine) {
        return engine.catchUps.catchUpRetryOverride;
    }
    static const auto& catchUpRetryOverride(const SyncCoordinator& engine) {
        return engine.catchUps.catchUpRetryOverride;
    }
    // Mind the unit when moving a value between this and `machineClockOverride`. Fifty
    // milliseconds is 50,000,000 as a delay in nanoseconds but 50 on the machine clock, so a
    // number copied across is off by a factor of a million.
    static auto& commitRetryDelayOverride(SyncCoordinator& engine) { return engine.commitRetryDelayOverride; }
    static const auto& commitRetryDelayOverride(const SyncCoordinator& engine) {
        return engine.commitRetryDelayOverride;
    }
    static auto& relayAckDebounceOverride(SyncCoordinator& engine) { return engine.relayAckDebounceOverride; }
    static const auto& relayAckDebounceOverride(const SyncCoordinator& engine) {
        return engine.relayAckDebounceOverride;
    }
    // A member of its own beside `clock`. Setting one does not change the other, so a test that
    // freezes time has to know which of the two the tested path reads, or set both.
    static auto& machineClockOverride(SyncCoordinator& engine) { return engine.machineClockOverride; }
    static const auto& machineClockOverride(const SyncCoordinator& engine) {
        return engine.machineClockOverride;
    }
    // The runs and `catchUpRunSerial` are in `catchUps` with the tasks reached further up.
    // Emptying the runs does not turn back the serial, so a test should compare serials with a
    // value copied earlier instead of expecting a fixed start.
    static auto& catchUpRuns(SyncCoordinator& engine) { return engine.catchUps.catchUpRuns; }
    static const auto& catchUpRuns(const SyncCoordinator& engine) { return engine.catchUps.catchUpRuns; }
    static auto& catchUpRunSerial(SyncCoordinator& engine) { return engine.catchUps.catchUpRunSerial; }
    static const auto& catchUpRunSerial(const SyncCoordinator& engine) {
        return engine.catchUps.catchUpRunSerial;
    }
    // Held by the engine itself, apart from `heldOutboxes` in `sends`. Clearing one kind of hold
    // leaves the other standing, so a test that expects sending to resume has to look at both.
    static auto& heldForUnknownComputer(SyncCoordinator& engine) { return engine.heldForUnknownComputer; }
    static const auto& heldForUnknownComputer(const SyncCoordinator& engine) {
        return engine.heldForUnknownComputer;
    }
    // Belongs to `sends`, like the outbox, but is stored apart from it. Changing the outbox
    // through its accessor does not mark a save as pending, and clearing this member writes
    // nothing to disk.
    static auto& outboxSavePending(SyncCoordinator& engine) { return engine.sends.outboxSavePending; }
    static const auto& outboxSavePending(const SyncCoordinator& engine) {
        return engine.sends.outboxSavePending;
    }
};

} // namespace zentrova::kit
