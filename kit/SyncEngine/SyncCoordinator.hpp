#pragma once
// The phone-side sync engine of one signed-in account: one actor on its own strand that holds the
// account's sessions and computers, their keys, the open timelines, the queued outgoing messages, the
// realtime connection state and the one SyncSnapshot the phone's screens observe. Its operations are
// split over SyncCoordinator*.cpp by concern. Its stored properties are private and strand-only: other code
// uses its operations (which hop onto the strand), tests also kit/tests/SyncCoordinatorTestPeer.hpp.
//
// The static helpers at the top read one page of relay messages without running the engine; the
// computer's session data providers use them, and nothing in the application constructs an engine.

#include "domain/ConversationChain.hpp"
#include "domain/DomainID.hpp"
#include "domain/Zent/ZentMachineState.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Agents/SessionAgentModes.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Files/AttachmentUploadCheckpoint.hpp"
#include "kit/Files/IncomingFile.hpp"
#include "kit/Files/TerminalInjectAttachment.hpp"
#include "kit/Inject/TerminalInjectClient.hpp"
#include "kit/Inject/TerminalKVCache.hpp"
#include "kit/Inject/TerminalMirrorNotifyState.hpp"
#include "kit/Inject/TerminalOpenSessions.hpp"
#include "kit/Inject/TerminalStatusPushHub.hpp"
#include "kit/LocalPreview/LocalShareSnapshot.hpp"
#include "kit/Messages/ChatItem.hpp"
#include "kit/Messages/RawChatMessage.hpp"
#include "kit/Models/AgentQuestionAnswer.hpp"
#include "kit/Models/AgentState.hpp"
#include "kit/Models/AgentStateValue.hpp"
#include "kit/Models/Machine.hpp"
#include "kit/Models/MachineMetadata.hpp"
#include "kit/Models/SentMessageReceipt.hpp"
#include "kit/Models/Session.hpp"
#include "kit/Models/SessionMessage.hpp"
#include "kit/Models/SessionMetadata.hpp"
#include "kit/Models/SyncAgent.hpp"
#include "kit/Models/UserMessageMeta.hpp"
#include "kit/Prefs/PurgedSessions.hpp"
#include "kit/ReadMarks/ReplyReadTarget.hpp"
#include "kit/Realtime/RealtimeModels.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/AgentCommunicationSummary.hpp"
#include "kit/Sync/ApprovalSummary.hpp"
#include "kit/Sync/AttachmentPayload.hpp"
#include "kit/Sync/ConnectionDisplayGrace.hpp"
#include "kit/Sync/ConversationPager.hpp"
#include "kit/Sync/ConversationTimelineSnapshot.hpp"
#include "kit/Sync/DetailCacheGating.hpp"
#include "kit/Sync/EditCountedMap.hpp"
#include "kit/Sync/FileWriteOutcome.hpp"
#include "kit/Sync/LocalSyncCacheUsage.hpp"
#include "kit/Sync/MachineDirectoryEntry.hpp"
#include "kit/Sync/MachineNamePush.hpp"
#include "kit/Sync/MachineRename.hpp"
#include "kit/Sync/PersistedOutboxMessage.hpp"
#include "kit/Sync/PersistedRelayHistoryState.hpp"
#include "kit/Sync/PersistedSessionRecords.hpp"
#include "kit/Sync/RelayGap.hpp"
#include "kit/Sync/RelayGapLedger.hpp"
#include "kit/Sync/RelayHistoryKnownKeys.hpp"
#include "kit/Sync/ResumeUnavailableReason.hpp"
#include "kit/Sync/RetainedSend.hpp"
#include "kit/Sync/RowAuthor.hpp"
#include "kit/Sync/SessionActivity.hpp"
#include "kit/Sync/SessionProjection.hpp"
#include "kit/Sync/SessionUnreadableReason.hpp"
#include "kit/Sync/SpawnResult.hpp"
#include "kit/Sync/SyncDiskStoring.hpp"
#include "kit/Sync/SyncNetworkPathWatching.hpp"
#include "kit/Sync/SyncPermissionDecision.hpp"
#include "kit/Sync/SyncRealtimeTransport.hpp"
#include "kit/Sync/SyncSnapshot.hpp"
#include "kit/Sync/SyncSnapshotStream.hpp"
#include "kit/Sync/TimelineMerge.hpp"
#include "kit/Sync/TimelineMessage.hpp"
#include "kit/SyncEngine/DaemonPresentationState.hpp"
#include "kit/SyncEngine/SyncAwaitingSessions.hpp"
#include "kit/SyncEngine/SyncCatchUp.hpp"
#include "kit/SyncEngine/SyncComputerHistory.hpp"
#include "kit/SyncEngine/SyncConnection.hpp"
#include "kit/SyncEngine/SyncLiveEvents.hpp"
#include "kit/SyncEngine/SyncOutbox.hpp"
#include "kit/SyncEngine/SyncRelayGaps.hpp"
#include "platform/Json.hpp"
#include "platform/JsonValue.hpp"
#include "platform/Log.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/SharedTask.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class RelayCursorPersisting;
class SessionKeysStore;
class SessionCrypto;
struct AgentCommunication;
struct CompletedAgentCommunication;
struct SessionAgentModes;
class TerminalTakeoverError;
class KeychainAccess;
struct Schedule;
struct ScheduleDraft;
struct SessionQueueSnapshot;
struct GitStatusReport;
struct GitDiffReport;
struct GitCommitResult;
struct GitRestoreResult;
class AgentModelStore;
class AgentReadinessStore;
struct AgentSetupGuideSnapshot;
struct AgentInstallRequest;
struct AgentInstallResponse;
class LocalTunnelTransport;
struct LocalPreviewMachineSnapshot;

/// What a test (or a host) sets beyond the designated arguments. Nothing here is read after
/// construction except through the stored properties it fills.
struct SyncCoordinatorOptions {
    /// Required: the clock and sleeper of the engine's times and delays (both must outlive the engine),
    /// the executor its strand is made on and the pool its attachment uploads run on (each on a strand
    /// of its own); construction throws std::invalid_argument without one, or without the network
    /// path watcher below.
    platform::Clock* clock = nullptr;
    platform::Sleeper* sleeper = nullptr;
    std::optional<platform::Executor> executor;
    std::optional<platform::Executor> pool;
    /// Random version 4 UUIDs from the secure generator when not given.
    std::function<domain::UUID()> makeUUID;
    /// Wraps the disk store the engine opens (a test fails one call of it on demand).
    std::function<std::shared_ptr<SyncDiskStoring>(std::shared_ptr<SyncDiskStoring>)> wrapDisk;
    /// Required: the network path watcher (`SyncNetworkPathWatching::system` in a host; a test gives
    /// one it triggers).
    std::shared_ptr<SyncNetworkPathWatching> networkMonitor;
};

class SyncCoordinator final : public platform::Actor, public std::enable_shared_from_this<SyncCoordinator> {
public:
    struct TranscriptPage {
        std::vector<ChatItem> items;
        std::optional<ReplyReadTarget> target;
    };

    /// A role the transcript shows: not empty once trimmed, and none of the roles of undecryptable
    /// messages, unsupported formats and history gaps.
    static bool isDisplayRole(std::string_view role);
    /// The raw chat row of one message: "undecryptable" when it does not decrypt, the unsupported-format
    /// role for plaintext without a display role; never throws for a message's content.
    static RawChatMessage rawChatMessage(const SessionMessage& message, const SessionCrypto& crypto);
    /// One page of a session's messages, sorted by sequence, each id once, normalised with default
    /// options; the target is the session's reply read target, nothing without a readable reply.
    static TranscriptPage transcriptPage(const std::vector<SessionMessage>& messages,
                                         std::string_view sessionID, const SessionCrypto& crypto);
    /// The same page with each message's raw chat row from `raw` (`rawChatMessage` with the page's
    /// crypto, or a reader's memo of it), asked once per message the page keeps.
    static TranscriptPage transcriptPage(const std::vector<SessionMessage>& messages,
                                         std::string_view sessionID,
                                         const std::function<RawChatMessage(const SessionMessage&)>& raw);
    /// The title the user set: the name (else the bot's name) trimmed, nothing when empty, and for a
    /// mirrored session only when the name is marked custom.
    static std::optional<std::string> customTitle(const std::optional<SessionMetadata>& metadata);

    // Timeline decoding and chat projection: pure functions of their arguments, callable from any thread.
    /// `transcriptPage` of an unnamed session, its items only.
    static std::vector<ChatItem> transcriptItems(const std::vector<SessionMessage>& messages,
                                                 const SessionCrypto& crypto);
    /// Why a session whose crypto could not be built stays unreadable.
    static SessionUnreadableReason unreadableReason(const std::exception_ptr& error);
    /// The agent's reply text in a decoded message, empty when it holds none.
    static std::string agentReplyText(const platform::JsonValue::Object& object);
    static bool isTurnEnd(const platform::JsonValue::Object* object);
    /// What a session-protocol envelope shows; nothing for every other message.
    static std::optional<SessionProjection> sessionProjection(const platform::JsonValue::Object* object);
    static TimelineRole role(const platform::JsonValue::Object* object);
    static std::string preview(const platform::JsonValue::Object* object);
    /// One relay message as a timeline row; a placeholder row when it does not decrypt.
    static TimelineMessage decodeTimeline(const SessionCrypto& crypto, const SessionMessage& message);
    /// The same row of a message already opened: `decrypted` false gives the placeholder row, and
    /// `object` is the plaintext's JSON object (null when the plaintext is not one).
    static TimelineMessage decodeTimeline(const SessionMessage& message, bool decrypted,
                                          const platform::JsonValue::Object* object);
    /// A batch of relay messages merged into an open timeline and the relay rows behind it.
    static TimelineMerge mergeTimeline(std::vector<TimelineMessage> current,
                                       std::vector<SessionMessage> currentRaw,
                                       const std::vector<SessionMessage>& incoming,
                                       const SessionCrypto& crypto);

    // Session identity: which native session a relay session is, record merging, key texts, machines.
    static std::optional<std::string> nativeSessionKey(const std::optional<std::string>& flavor,
                                                       const std::optional<SessionMetadata>& metadata);
    static std::vector<std::string> nativeSessionKeys(const std::optional<std::string>& flavor,
                                                      const std::optional<SessionMetadata>& metadata);
    static Session mergeSession(const Session& incoming, const Session& stored, bool keepMetadata,
                                bool sameKey);
    static bool isPersistableSessionKey(const std::optional<std::string>& key);
    static bool isUnknownComputer(const std::optional<SessionMetadata>& metadata,
                                  const std::set<std::string>& knownMachineIDs);
    static std::optional<std::string> effectiveMachineID(const std::optional<std::string>& metadataMachineID,
                                                         const std::set<std::string>& knownMachineIDs);
    static std::string argumentsSummary(const std::optional<AgentStateValue>& arguments);
    static std::optional<bool> lifecycleThinking(platform::ByteView message);
    /// The same of a plaintext already read: its JSON object, null when it is not one.
    static std::optional<bool> lifecycleThinking(const platform::JsonValue::Object* object);
    static std::optional<std::string> overlaidName(const std::optional<std::string>& pending,
                                                   const std::optional<MachineMetadata>& metadata);

    // Remote-call answers and bodies that need no engine state.
    static SpawnResult decodeSpawn(platform::ByteView reply);
    static TerminalTakeoverError spawnRefusal(const std::string& message, platform::ByteView reply);
    /// The resume body from what the engine holds of the session (each piece absent when it holds none).
    static std::string resumeRequestBody(std::string_view machineId, std::string_view sessionId,
                                         const SessionAgentModes& modes, const Session* record,
                                         const SessionCrypto* crypto, const SessionMetadata* metadata);
    static std::string writeFileRequest(std::string_view path, platform::ByteView data,
                                        const std::optional<std::string>& expectedHash);
    static FileWriteOutcome writeFileOutcome(platform::ByteView reply);
    static bool hasAnswerableQuestion(const AgentCommunication& communication);
    /// Whether a communication of the agent state still waits for the user.
    static bool isPendingCommunication(std::string_view id, const AgentCommunication& communication,
                                       const std::map<std::string, CompletedAgentCommunication>* completed);

    // ---- Construction (SyncCoordinator.cpp) ----

    using Date = std::chrono::system_clock::time_point;
    /// A handle of a cancellable background task of the engine (never throws, returns nothing).
    using Task = platform::TaskHandle;
    using UUIDSource = std::function<domain::UUID()>;

    using Options = SyncCoordinatorOptions;

    /// Restores the account's saved state from `directory` (the disk store's root; its default root
    /// when absent) before returning; starts nothing, connects nothing, fetches nothing. Throws
    /// SyncError(invalidAccountSecret) when the credentials' secret is not 32 bytes.
    SyncCoordinator(PeltoAPI api, const Credentials& credentials,
                    std::shared_ptr<SyncRealtimeTransport> realtime,
                    std::optional<std::filesystem::path> directory,
                    std::shared_ptr<SessionKeysStore> sessionKeysStore,
                    std::shared_ptr<RelayCursorPersisting> relayCursorStore,
                    std::function<std::optional<std::string>()> relayClientID,
                    std::optional<std::string> relayClientVersion,
                    std::shared_ptr<RelayGapLedger> relayGapLedger, Options options);
    /// The same over a relay client built from the credentials (their server, no auth session) on
    /// `relaySession` (required: std::invalid_argument without it).
    SyncCoordinator(const Credentials& credentials, std::shared_ptr<platform::HttpSession> relaySession,
                    std::shared_ptr<SyncRealtimeTransport> realtime,
                    std::optional<std::filesystem::path> directory,
                    std::shared_ptr<SessionKeysStore> sessionKeysStore,
                    std::shared_ptr<RelayCursorPersisting> relayCursorStore,
                    std::function<std::optional<std::string>()> relayClientID,
                    std::optional<std::string> relayClientVersion,
                    std::shared_ptr<RelayGapLedger> relayGapLedger, Options options);
    /// The same for a signed-in session: the client reads the current token from it on every request.
    SyncCoordinator(std::shared_ptr<AuthSession> authSession,
                    std::shared_ptr<platform::HttpSession> relaySession,
                    std::shared_ptr<SyncRealtimeTransport> realtime,
                    std::optional<std::filesystem::path> directory,
                    std::shared_ptr<SessionKeysStore> sessionKeysStore,
                    std::shared_ptr<RelayCursorPersisting> relayCursorStore,
                    std::function<std::optional<std::string>()> relayClientID,
                    std::optional<std::string> relayClientVersion,
                    std::shared_ptr<RelayGapLedger> relayGapLedger, Options options);
    ~SyncCoordinator() override;

    /// This device's relay client id from the keychain ("login-device-id"); nothing when it cannot be read.
    static std::optional<std::string> deviceRelayClientID();
    /// "ios/" and the build's version; nothing when the build has no version.
    static std::optional<std::string> bundleRelayClientVersion();

    /// Runs `body` on the strand with the engine; for tests (with the peer) and the engine's own files.
    platform::Async<void> onStrand(std::function<void(SyncCoordinator&)> body);

    // ---- Session crypto cache and change streams (SyncCoordinatorCrypto.cpp) ----

    /// The crypto that opens the session's messages, built once from the best record or key known;
    /// nothing for an unknown or purged session or a key that does not open. Strand only.
    std::optional<SessionCrypto> crypto(const std::string& sessionId);
    /// The crypto taken before an await is still the session's current one. Strand only.
    bool stillUses(const SessionCrypto& crypto, const std::string& sessionId);
    /// Every snapshot from now on, the current one first. Any thread.
    SyncSnapshotStream snapshots();
    /// Stores the continuation under a new id and hands it the current snapshot at once. Strand only.
    void registerSnapshotContinuation(SyncSnapshotContinuation continuation);
    void removeSnapshotSink(const domain::UUID& id);
    /// Signals (newest one kept) whenever the session's terminal status documents change. Any thread.
    TerminalStatusPushHub::Stream terminalStatusPushes(const std::string& sessionId);

    // ---- Start, stop and refresh (SyncCoordinatorLifecycle.cpp) ----

    enum class RefreshReason { user, automatic };
    /// Spacing of automatic refreshes after one that ended without failure.
    static constexpr std::chrono::seconds automaticRefreshSpacing{4};
    static constexpr std::chrono::seconds openSessionPollInterval{5};
    static constexpr std::string_view stopReason = "no-network";

    /// Idempotent while running.
    platform::Async<void> start();
    platform::Async<void> stop();
    platform::Async<void> refreshAll();
    /// Never throws: the outcome is left in `lastRefreshFailure` and the snapshot.
    platform::Async<void> refreshAll(RefreshReason reason);
    /// Loads the next older page of the session list; whether more remain.
    platform::Async<bool> loadMoreSessions();
    /// Why the last refresh failed, read from outside the engine.
    platform::Async<std::optional<SyncRefreshFailure>> refreshFailure();
    /// The engine's signposter for list work ("refreshAll", "syncSessionList").
    static const platform::Signposter& syncSignposter();

    // ---- Send batching and failure classification (SyncCoordinatorSendBatching.cpp) ----

    static constexpr std::size_t sendBatchLimit = 100;
    /// A restored message with this many attempts or more comes back failed.
    static constexpr std::int64_t restoredAttemptLimit = 4;

    /// At most 100 sendable messages in order; a cut batch does not end in a run of attachments
    /// unless it is all attachments.
    static std::vector<PersistedOutboxMessage>
    nextSendBatch(const std::vector<PersistedOutboxMessage>& outbox);
    /// The outbox as construction adopts it: in-flight messages queued again as resend candidates,
    /// those tried too often failed.
    static SyncDiskStoring::Outbox normalizedOutbox(const SyncDiskStoring::Outbox& outbox);
    static bool isCancellation(const std::exception_ptr& error);
    /// Only a relay HTTP status from 400 to 499, except 408 and 429.
    static bool isPermanentSendFailure(const std::exception_ptr& error);
    /// Any URL loading error and any relay network error.
    static bool isConnectionFailure(const std::exception_ptr& error);

    // ---- Snapshot and outbox views (SyncCoordinatorPublish.cpp) ----

    static constexpr std::size_t resentLimit = 500;
    static constexpr std::chrono::milliseconds publishInterval{200};

    /// The stored snapshot with the outbox state of every session computed now. Strand only.
    SyncSnapshot currentSnapshot();
    std::vector<RetainedSend> retainedSends(const std::string& sessionId);
    std::size_t pendingOutboxCount(const std::string& sessionId);
    std::size_t totalPendingOutboxCount();
    std::size_t relayGapCount(const std::string& sessionId);
    /// The session's resent local ids (named apart from the outbox's stored `resentLocalIds`).
    std::set<std::string> resentLocalIdSet(const std::string& sessionId);
    void recordResent(const std::string& sessionId, const std::vector<std::string>& localIds);

    // ---- Delivery states, requeue and publish (SyncCoordinatorPublish.cpp) ----

    void setTimelineState(const std::string& sessionId, const std::set<std::string>& localIds,
                          MessageDeliveryState state,
                          const std::map<std::string, SentMessageReceipt>& receipts);
    void requeueTransientFailures();
    /// At most one publication per 0.2 s: at once after a quiet spell, else one delayed one.
    void publish();
    void publishNow();
    /// The outbox's signposter ("send-post" intervals).
    static const platform::Signposter& sendSignposter();

    // ---- Outbox records (SyncCoordinatorOutboxRecords.cpp) ----

    using OutboxChange = std::function<void(PersistedOutboxMessage&)>;
    /// Applies `change` to the session's records listed in `ids` and saves the whole outbox; nothing
    /// for a session without an outbox entry.
    void updateOutbox(const std::string& sessionId, const std::set<std::string>& ids,
                      const OutboxChange& change);
    void failUnusableSend(const std::string& sessionId, const std::set<std::string>& ids, bool unconfirmed,
                          std::optional<ComputerResumeIssue> resumeIssue);
    /// The computer that mirrors a codex session's terminal; nothing for any other session.
    std::optional<std::string> mirrorComputer(const std::string& sessionId);

    // ---- Timeline reads and chat projection (SyncCoordinatorRawChat.cpp) ----

    /// The session's open timeline; empty when it is not open. Strand only.
    std::vector<TimelineMessage> timeline(const std::string& sessionId);
    /// The open raw timeline as chat rows in timeline order with the relay gap markers; a row is
    /// projected again only when its ciphertext, seq, time or local id changed. Throws
    /// SyncError(sessionUnavailable) without a crypto. Strand only.
    std::vector<RawChatMessage> rawChatMessages(const std::string& sessionId);
    /// The same for a session that may not be open: its newest 30 cached rows, without markers.
    std::vector<RawChatMessage> cachedRawChatMessages(const std::string& sessionId);

    // ---- Relay gap markers (SyncCoordinatorGapMarkers.cpp) ----

    static constexpr std::string_view relayGapCaption = SyncRelayGaps::relayGapCaption;
    /// The session waits for its computer and has at least one gap. Strand only.
    bool relayGapWaitingForComputer(const std::string& sessionId);
    /// One marker row after the lower edge of each gap while the session waits for its computer.
    std::vector<RawChatMessage> withRelayGapMarkers(const std::string& sessionId,
                                                    std::vector<RawChatMessage> rows);

    // ---- Remote-call bodies from the engine's state (SyncCoordinatorCalls.cpp) ----

    /// The resume body over the session's record, crypto and decoded metadata. Strand only.
    std::string resumeRequestBody(const std::string& machineId, const std::string& sessionId,
                                  const SessionAgentModes& modes);

    // ---- Loops and flushes that start, stop and refresh run (SyncCoordinatorEvents.cpp, Reconnect,
    // Outbox, Rename, Commit, Foreground) ----

    platform::Async<void> runEvents();
    platform::Async<void> runConnectionStates();
    platform::Async<void> runMachineFreshness();
    platform::Async<void> pollOpenSessions(Date now);
    platform::Async<void> flushOutboxes();
    platform::Async<void> flushQueuedMachineNames();
    void flushPendingPersists();
    /// Runs every scheduled save of a session's messages now, its debounce cancelled.
    void flushScheduledSaves();
    platform::Async<void> flushRelayAcks();
    platform::Async<void> resumeActivity(bool forceReconnectIfStale, RefreshReason reason);
    // The session list (SyncCoordinatorRecords.cpp, LazyList, Machines).
    void restoreSessionRecordsFromDisk();
    void persistSessionRecordsNow(bool keyChange);
    /// Saves the list cache within `listCacheSaveDelay` unless a save is already pending; `saveListCacheNow`
    /// writes a pending one at once (the flush before a stop).
    void saveListCacheSoon();
    void saveListCacheNow();
    platform::Async<void> syncSessionList();
    platform::Async<bool> loadMoreSessionsStep();
    void startPhoneAuthoredBackfillIfNeeded();
    void scheduleLazyMaintenance();
    void applyMachines(const std::vector<Machine>& machines, bool fromServer);

    // ---- Session list paging and records (SyncCoordinatorRecords.cpp) ----

    /// The debounce of `persistSessionRecordsSoon()`: a burst of changes gives one save.
    static constexpr std::chrono::seconds sessionRecordsSaveDelay{1};
    static constexpr std::chrono::seconds listCacheSaveDelay{1};
    /// Saves 1 s after the last change. Strand only.
    void persistSessionRecordsSoon();

    // ---- Applying the session list (SyncCoordinatorApplySessions.cpp) ----

    /// The one door for relay session records; never suspends. `verifiedRepair` names the one session
    /// whose older record is taken because its key was proven right. Strand only.
    void applySessions(const std::vector<Session>& sessions,
                       const std::optional<std::string>& verifiedRepair);
    /// Forgets everything decoded for a session whose key changed under it. Strand only.
    void invalidateDecodedSession(const std::string& sessionId);
    /// Applies the held records again; called after machines were applied. Strand only.
    void reapplySessionsOfUnknownComputers();

    // ---- Lazy session list and session markers (SyncCoordinatorLazyList.cpp) ----

    /// Fills about 30 conversations of the newest sessions and sets the three list cursors.
    platform::Async<void> firstInstallSync();
    /// Applies every page of the sessions changed since `sessionsCursor`, then advances it.
    platform::Async<void> deltaSync();
    /// Returns when every id was fetched, found absent, or its fetch failed; one request per id at a time.
    platform::Async<void> fetchSessionsByID(std::vector<std::string> ids);
    platform::Async<void> runByIDFetch(std::vector<std::string> ids, domain::UUID requestID);
    /// Drops the batch's registrations that still belong to `requestID`.
    void releaseByIDRegistrations(const std::vector<std::string>& ids, const domain::UUID& requestID);
    void removeAbsentSession(const std::string& sessionId);
    bool isGoneOnServer(const std::string& sessionId);
    bool hasUnsentLocalData(const std::string& sessionId);
    bool localRowsHoldUserData(const std::string& sessionId, const SessionCrypto& crypto);
    void markGone(const std::string& sessionId);
    /// The subset that stays, each marked gone with its pending sends failed.
    std::set<std::string> keepSessionsHoldingUserData(const std::set<std::string>& ids);
    std::size_t distinctConversationCount(const std::vector<std::string>& ids);
    /// The gone set once the markers are complete and saved; nothing while it is not reliable.
    std::optional<std::set<std::string>> retainedSessionIDs() const;
    void handRetainedSetToDetailCache();
    /// Saves both marker sets; true when the file was written.
    bool writeSessionMarkers();
    /// True when the markers are complete and saved.
    platform::Async<bool> backfillPhoneAuthoredMarkers();
    platform::Async<bool> runPhoneAuthoredBackfill();
    static RowAuthor rowAuthor(const SessionMessage& message, const SessionCrypto& crypto);

    // ---- Exempt sessions and lazy maintenance (SyncCoordinatorRelayRelease.cpp) ----

    /// Fetches the session when its record or crypto is missing; true when it is now readable.
    platform::Async<bool> resolveSession(std::string id);
    platform::Async<void> setPinnedSessionIDs(std::set<std::string> ids);
    platform::Async<void> setNonProactiveSessionIDs(std::set<std::string> ids);
    bool hasPendingAttention(const std::string& sessionId);
    SessionIDSet topConversationSessionIDs();
    std::vector<std::string> exemptSessionIDs();
    /// At most once a minute: fetches the exempt sessions outside the top conversations.
    platform::Async<void> refreshExemptSessions(Date now);

    // ---- Applying machines (SyncCoordinatorMachines.cpp) ----

    /// The machine's metadata, retried once with a freshly built key. Strand only.
    std::optional<MachineMetadata> machineMetadataValue(const Machine& machine);
    void applyDaemonPresentation(const Machine& machine);
    void applyMachineActivity(const std::string& machineId, bool active, std::int64_t activeAt);
    std::optional<DaemonPresentationState> daemonPresentation(const Machine& machine);
    void storeDaemonPresentation(const std::string& machineId,
                                 const std::optional<DaemonPresentationState>& presentation);

    // ---- Machine summaries and resume availability (SyncCoordinatorMachineSummaries.cpp) ----

    struct MachinePresence {
        bool online = false;
        bool reconnecting = false;
        friend bool operator==(const MachinePresence&, const MachinePresence&) = default;
    };
    /// Online while active; once inactive and seen online, online for 9 s after its offline time,
    /// online and reconnecting until 45 s, then offline (also when the clock went back).
    static MachinePresence machinePresence(bool active, std::optional<std::int64_t> offlineSince,
                                           std::int64_t now);
    /// Replaces the snapshot's computers, newest activity first, and publishes. Strand only.
    void rebuildMachines();
    MachineSummary machineSummary(const Machine& record, MachinePresence presence);
    /// Why the phone may not offer to resume the session on its computer; nothing when it may (or
    /// the session is running).
    std::optional<ResumeUnavailableReason> resumeAvailability(const Session& record,
                                                              const std::optional<SessionMetadata>& metadata,
                                                              bool machineOnline,
                                                              std::optional<bool> resumeRPCAvailable);

    // ---- Operations that applying sessions and machines calls (SyncCoordinatorReconnect.cpp, Dispatch,
    // Outbox, Summaries, Gaps, RemoveSession) ----

    platform::Async<void> catchUp(std::string sessionId);
    void replayAwaitingSession(const std::string& sessionId);
    void flush(const std::string& sessionId);
    void rebuildApprovalsAndSessions();
    /// Builds again only the summaries and approvals of `touchedSummaries` (with the open and the
    /// thinking sessions, which change without a write), leaving every other summary as the last
    /// rebuild left it; the whole rebuild when that would not give the same snapshot. Only for a
    /// caller that changed nothing but the touched sessions since `summariesMatchInputs()` held.
    void rebuildTouchedSummaries();
    /// No input that every summary reads changed since the last rebuild (SyncCoordinatorSummaries.cpp).
    bool summariesMatchInputs();
    void resetRelayGapState(const std::set<std::string>& sessionIDs);
    void computerCameOnline(const std::string& machineId);
    /// Forgets every piece of per-session state and the session's persisted key, outbox and cursors
    /// (SyncCoordinatorRemoveSession.cpp).
    void removeSession(const std::string& sessionId);

    // ---- Schedules, prompt queues and capability calls (SyncCoordinatorTasks.cpp) ----
    // One remote call each to the computer's daemon, which keeps the schedules and queues; the engine
    // keeps nothing of them. No key for the computer or session fails before anything is sent; an
    // answer's failures are TaskRPCError, the transport's errors pass through unchanged.

    /// The deadline of "zent-enable", which sets the assistant up on the computer and takes a while.
    static constexpr std::chrono::seconds capabilityEnableTimeout{75};

    platform::Async<std::vector<Schedule>> scheduleList(std::string machineId);
    platform::Async<Schedule> scheduleCreate(std::string machineId, ScheduleDraft draft);
    platform::Async<Schedule> scheduleUpdate(std::string machineId, std::string id, ScheduleDraft draft);
    /// Done unless the call fails or the computer answers with an "error" text.
    platform::Async<void> scheduleDelete(std::string machineId, std::string id);
    /// `enabled` false pauses the schedule, true resumes it.
    platform::Async<Schedule> schedulePause(std::string machineId, std::string id, bool enabled);
    platform::Async<SessionQueueSnapshot> queueList(std::string sessionId);
    platform::Async<SessionQueueSnapshot> queueAdd(std::string sessionId, std::string text);
    platform::Async<SessionQueueSnapshot> queueRemove(std::string sessionId, std::string id);
    /// `ids`: the queued prompts in their new order.
    platform::Async<SessionQueueSnapshot> queueReorder(std::string sessionId, std::vector<std::string> ids);
    /// Throws SyncError(sessionUnavailable) for an empty id, sending nothing.
    platform::Async<SessionQueueSnapshot> queueSendNow(std::string sessionId, std::string id);
    /// A machine remote call by name with the caller's parameter text: the answer bytes, unread.
    /// Throws SyncError(machineUnavailable) without the computer's key. Any thread.
    platform::Async<platform::Bytes> capabilityCall(std::string machineId, std::string method,
                                                    std::string paramsJSON);

    // ---- Computer calls: listings, search, git, files, controls, agent tools, rename and removal
    // (SyncCoordinatorComputerCalls.cpp, SyncCoordinatorFiles.cpp, SyncCoordinatorDaemon.cpp,
    // SyncCoordinatorAgentCalls.cpp, SyncCoordinatorRename.cpp) ----

    using CallTimeout = SyncRealtimeTransport::Timeout;
    /// Which key seals a remote call to a computer: the computer's own, or the session's.
    enum class CallRoute { machine, session };

    /// Every operation below that throws looks its key up first (SyncError machineUnavailable or
    /// sessionUnavailable without one, nothing sent), makes one call and passes the transport's error
    /// on unchanged; none keeps anything of the call. Any thread.
    platform::Async<std::vector<MachineDirectoryEntry>> listDirectory(std::string machineId, std::string path,
                                                                      CallTimeout timeout = std::nullopt);
    platform::Async<std::vector<MachineDirectoryEntry>>
    listSessionDirectory(std::string sessionId, std::string path, CallTimeout timeout = std::nullopt);
    /// The non-blank lines of ripgrep's output, untrimmed, in order.
    platform::Async<std::vector<std::string>> sessionRipgrep(std::string sessionId,
                                                             std::vector<std::string> args);
    platform::Async<GitStatusReport> sessionGitStatus(std::string sessionId);
    /// A path that may leave the project is refused before any call.
    platform::Async<GitDiffReport> sessionGitDiff(std::string sessionId, std::string path);
    platform::Async<GitCommitResult> sessionGitCommit(std::string sessionId, std::string message,
                                                      std::vector<std::string> paths);
    platform::Async<GitRestoreResult> sessionGitRestore(std::string sessionId,
                                                        std::vector<std::string> paths);
    /// The real path of `root` on the session's computer; nothing for any failure or a relative answer.
    platform::Async<std::optional<std::string>> sessionResolvedRoot(std::string sessionId, std::string root);

    platform::Async<platform::Bytes> readFile(std::string machineId, std::string path);
    platform::Async<platform::Bytes> readSessionFile(std::string sessionId, std::string path);
    /// A write refused because the file changed since it was read is `Conflict`, not an error.
    platform::Async<FileWriteOutcome> writeFile(std::string machineId, std::string path, platform::Bytes data,
                                                std::optional<std::string> expectedHash);
    platform::Async<FileWriteOutcome> writeSessionFile(std::string sessionId, std::string path,
                                                       platform::Bytes data,
                                                       std::optional<std::string> expectedHash);
    /// The answer's bytes as they came, unread.
    platform::Async<platform::Bytes> readFileRangeRaw(std::string machineId, std::string paramsJSON,
                                                      CallTimeout timeout = std::nullopt);
    platform::Async<platform::Bytes> readSessionFileRangeRaw(std::string sessionId, std::string paramsJSON,
                                                             CallTimeout timeout = std::nullopt);
    /// Machine calls to the computer over its current key; nothing without one. Strand only.
    std::shared_ptr<LocalTunnelTransport> localTunnelTransport(const std::string& machineId);
    /// One entry per computer with a share snapshot, in no fixed order. Strand only.
    std::vector<LocalPreviewMachineSnapshot> localPreviewSnapshots();

    static constexpr std::string_view abortReason =
        "The user doesn't want to proceed with this tool use. The tool use was rejected (eg. if it was a "
        "file edit, the new_string was NOT written to the file). STOP what you are doing and wait for the "
        "user to tell you how to proceed.";
    /// Stops the computer's daemon, then refreshes the lists for the user.
    platform::Async<void> stopDaemon(std::string machineId);
    platform::Async<void> abort(std::string sessionId);
    /// The dsh state the computer confirmed (also adopted into the session's metadata); an error of
    /// domain "DshSession", code 1, when it did not confirm the choice.
    platform::Async<DshSessionState> setDshOption(std::string sessionId, std::string kind, std::string value);

    /// None of the agent-tool calls throws: false, nothing, or an install answer with an error code.
    platform::Async<bool> refreshAgentModels(std::string machineId, AgentModelStore& store);
    platform::Async<bool> refreshAgentReadiness(std::string machineId, bool force,
                                                AgentReadinessStore& store);
    platform::Async<std::optional<AgentSetupGuideSnapshot>>
    agentSetupGuide(std::string machineId, std::optional<std::string> agentId, bool force);
    platform::Async<AgentInstallResponse> agentInstall(std::string machineId, AgentInstallRequest request);

    /// The longest a rename waits for its first push before it answers `queued`.
    static constexpr std::chrono::milliseconds machineRenameFirstAttempt{2500};
    /// Stores the trimmed name as pending (empty: remove the custom name), shows it and pushes it.
    /// Throws MachineRenameError for an unknown computer or one the relay no longer has.
    platform::Async<MachineRenameOutcome> renameMachine(std::string machineId,
                                                        std::optional<std::string> displayName);
    platform::Async<std::map<std::string, std::string>> pendingMachineNameIntents();
    /// Forgets the failure counts and the given-up computers, then runs one flush pass.
    platform::Async<void> flushPendingMachineNames();
    /// Removes the computer from the account; the relay client's error leaves everything as it was.
    platform::Async<void> deleteMachine(std::string machineId);
    /// Adopts a machine metadata version that is not older than the record's. Strand only.
    void applyMachineMetadataUpdate(const std::string& machineId, std::int64_t version,
                                    const std::string& encryptedMetadata);
    /// The retry delay for the highest failure count: 10 s doubled per failure, at most 300 s.
    static std::chrono::seconds machineNameRetryDelay(int highestFailureCount);
    /// A busy relay's retry hint clamped to 200..2000 ms.
    static std::chrono::milliseconds machineNameBusyWait(std::int64_t retryAfterMs);
    /// The non-empty pieces of a command's output between line feeds; a CR LF pair does not end a line.
    static std::vector<std::string> outputLines(std::string_view output);

    platform::Async<MachineNamePush> pushMachineName(std::string machineId, std::string name, int generation);
    platform::Async<MachineNamePush> pushAndRecord(std::string machineId, std::string name, int generation);
    void scheduleMachineNameRetry();
    void finishMachineNameIntent(const std::string& machineId, int generation);
    void dropMachineNameIntent(const std::string& machineId, int generation);
    /// The key of the route, looked up on the strand; the route's SyncError without one.
    platform::Async<SyncRealtimeTransport::Encryptor> callKey(CallRoute route, std::string id);
    /// One call on the route with a key already found; the answer's plaintext bytes.
    platform::Async<platform::Bytes> remoteCall(CallRoute route, std::string id, std::string method,
                                                std::string paramsJSON,
                                                SyncRealtimeTransport::Encryptor encryptor,
                                                CallTimeout timeout = std::nullopt);
    /// The key lookup and the one call together.
    platform::Async<platform::Bytes> computerCall(CallRoute route, std::string id, std::string method,
                                                  std::string paramsJSON, CallTimeout timeout = std::nullopt);

    // ---- Realtime events, reconnect and catch-up, dispatch, foreground (SyncCoordinatorEvents.cpp,
    // SyncCoordinatorReconnect.cpp, SyncCoordinatorDispatch.cpp, SyncCoordinatorForeground.cpp) ----

    /// Sleep between two evaluations of the computers' freshness (a boot-time clock in the app).
    static constexpr std::chrono::seconds machineFreshnessTick{2};
    /// Silence longer than this (ms) marks an active computer offline while the phone listens.
    static constexpr std::int64_t machineHeartbeatSilenceMs = 70'000;
    /// Ticks further apart than this (ms) mean the phone slept: every heartbeat stamp restarts.
    static constexpr std::int64_t machineSuspensionGapMs = 8'000;
    /// Schedules the wake-up at which a pending connection drop becomes visible. Strand only.
    void scheduleConnectionFlip();
    /// Shows the raw connection state once a drop outlasted its grace. Strand only.
    void applyConnectionFlip();
    /// Marks silent computers offline and rebuilds when the shown presence is out of date. Strand only.
    void evaluateMachineFreshness(std::int64_t now);
    void markMachineOfflineWithoutGrace(const std::string& id, std::int64_t now);

    static constexpr std::int64_t catchUpForwardPageLimit = 100;
    static constexpr std::int64_t catchUpNewestPageLimit = 30;
    static constexpr std::int64_t catchUpNewestPageBytes = 262'144;
    static constexpr std::int64_t catchUpNewestBeforeSeq = 2'147'483'647;
    static constexpr std::size_t reconnectPendingOpens = 10;
    /// The work each return of the realtime connection runs once. Strand only.
    platform::Async<void> handleReconnect();
    /// Starts a catch-up of the session and returns at once. Strand only.
    void scheduleCatchUp(const std::string& sessionId);
    /// One pass over the relay messages after the session's last sequence: true when it reached the
    /// end (or there is nothing to fetch), false when it stopped before. Strand only.
    platform::Async<bool> pullAfterLastSequence(std::string sessionId);
    void scheduleCatchUpRetry(const std::string& sessionId);
    /// Three sweeps of catch-ups over the open sessions after a send, 0.5, 1 and 2 s apart.
    void scheduleFollowUpCatchUps();
    /// Reconnects a channel that is down and catches up the open sessions but `except`. Strand only.
    platform::Async<void> connectivityRecovered(std::string except);

    static constexpr std::size_t awaitingSessionLimit = 32;
    static constexpr std::size_t awaitingMessagesLimit = 16;
    static constexpr std::size_t awaitingBytesLimit = 196'608;
    /// Applies one realtime event; returns once its effects (and any fetch it awaits) are in place.
    platform::Async<void> handle(RealtimeEvent event);
    /// Replaces the key-value change handler (empty clears it). Any thread.
    platform::Async<void>
    setUsageChangeHandler(std::function<void(const std::vector<RealtimeKVChange>&)> handler);
    /// Stores the gate and tells it the retained sessions at once. Any thread.
    platform::Async<void> setDetailCacheGate(std::shared_ptr<DetailCacheGating> gate);
    /// Routes one live message: into the open timeline, or held until its session arrives. Strand only.
    void handleNewMessage(const std::string& sessionId, const SessionMessage& message);
    void holdUntilSessionArrives(const std::string& sessionId, const SessionMessage& message);
    platform::Async<void> handleSessionUpdate(const RealtimeEvent::UpdateSession& update);
    void handleMachineUpdate(const RealtimeEvent::UpdateMachine& update);
    /// An undecoded "new-message" event catches up the session it names, else every open one.
    void handleUnknownEvent(const platform::Json& raw);

    /// The app's lifecycle hooks and manual reconnect. Any thread.
    platform::Async<void> appDidBecomeActive();
    platform::Async<void> appDidEnterBackground();
    platform::Async<void> reconnectNow();
    platform::Async<void> reconnect(ReconnectTrigger trigger);
    platform::Async<void> setFocusedSession(std::optional<std::string> sessionId);

    // ---- Opening timelines, older history and relay gaps (SyncCoordinatorOpen.cpp,
    // SyncCoordinatorOlderHistory.cpp, SyncCoordinatorGaps.cpp) ----

    /// The `beforeSeq` position before every message: the relay's newest page.
    static constexpr std::int64_t newestPagePosition = 2147483647;
    /// The byte limit of every timeline page read from the relay.
    static constexpr std::int64_t timelinePageBytes = 262144;
    /// Rows of a join page, a bridging page, an older page and a cached window.
    static constexpr int timelinePageRows = 30;
    /// Bridging pages a join reads after the newest page before it gives up.
    static constexpr int bridgingPageLimit = 3;
    /// Spacing of catch-ups that `refreshTimeline` starts.
    static constexpr std::chrono::seconds refreshCatchUpSpacing{5};
    /// Hole checks one gap scan makes at most.
    static constexpr int gapScanRequestLimit = 3;
    /// Pages one gap fill reads at most.
    static constexpr int gapFillPageLimit = 100;
    /// Spacing of self-healing reconnects.
    static constexpr std::chrono::seconds selfHealReconnectSpacing{15};

    /// Opens the session and returns its timeline with the queued outbox laid over it. Throws
    /// SyncError(sessionUnavailable) for a session that cannot be read, the relay's or the
    /// cancellation's error when a cold open fails. Strand only.
    platform::Async<std::vector<TimelineMessage>> openSession(std::string sessionId);
    /// The newest cached window registered as an open; no network. Strand only.
    std::vector<TimelineMessage> openCachedSession(const std::string& sessionId);
    /// The open timeline after an optional catch-up; a closed session is opened (or, `cachedOnly`,
    /// read from the cache without storing anything). Strand only.
    platform::Async<std::vector<TimelineMessage>> refreshTimeline(std::string sessionId, bool waitForCatchUp,
                                                                  TimelineReadOrigin origin);
    std::vector<TimelineMessage> loadCachedWindow(const std::string& sessionId, bool registerOpen);
    std::vector<TimelineMessage> cachedTimeline(const std::string& sessionId);
    /// Forgets the session's computer-history paging state.
    void resetRelayHistory(const std::string& sessionId);
    void scheduleLatestJoin(const std::string& sessionId, const SessionCrypto& crypto);
    /// Fetches the newest page and bridges it back to `knownMax`; never throws.
    platform::Async<void> joinLatest(std::string sessionId, SessionCrypto crypto, std::int64_t knownMax);

    /// One step back: the detail cache, the relay, then the computer's own history. Strand only.
    platform::Async<bool> loadOlderMessages(std::string sessionId);
    /// True when relay rows older than the loaded ones may remain.
    platform::Async<bool> loadOlderFromLocalOrServer(std::string sessionId);
    /// One page of the computer's history; true when messages were added or the computer has more.
    /// Never throws.
    platform::Async<bool> fetchOlderComputerHistory(std::string sessionId);
    bool hasOlderMessages(const std::string& sessionId);
    bool olderHistoryEnded(const std::string& sessionId);
    bool olderHistoryWaitingForComputer(const std::string& sessionId);
    bool computerHistoryMayHaveMore(const std::string& sessionId);

    /// Records the hole between two relay rows and starts its fill. Strand only.
    void noteServerGap(const std::string& sessionId, std::int64_t lowerSeq, std::int64_t upperSeq);
    /// Checks the open timeline's holes at the relay; a session is scanned again only after a scan in
    /// which a check failed, or after its gap state was reset. Strand only.
    platform::Async<void> scanRelayGaps(std::string sessionId);
    void scheduleRelayGapFill(const std::string& sessionId);
    /// The empty string unless the session waits for its computer; else its gap keys joined by ",".
    std::string relayGapSignature(const std::string& sessionId);
    /// `resetRelayGapState` of every session, the ledger emptied: the form a wipe of local data uses.
    void resetAllRelayGapState();
    /// A self-healing reconnect while connected, at most one per 15 s; the session id is not used.
    platform::Async<void> socketMissedMessages(std::string sessionId);
    /// A relay row's time in ms: its decrypted "content" (else "data") object's "time", else its
    /// creation time.
    static std::int64_t relayRowTime(const SessionMessage& row, const SessionCrypto& crypto);

    // ---- Session actions: approvals and questions, spawn and kill, take-over and stop, the terminal
    // bridge channel, file transfer, modes and rename, local cache and wipe (SyncCoordinatorApprovals,
    // Spawn, Takeover, Bridge, FileTransfer, Modes and LocalCache .cpp) ----

    /// The pending permission requests as last published. Strand only.
    std::vector<ApprovalSummary> approvals();
    /// The question forms of a live session that still wait for an answer, oldest first. Strand only.
    std::vector<AgentCommunicationSummary> pendingCommunications(const std::string& sessionId);
    /// The 32-byte data keys of the sessions that have one. Strand only.
    std::map<std::string, platform::Bytes> dataKeysForWatch(const std::vector<std::string>& sessionIDs);
    /// Sends the decision ("permission"); throws SyncError(approvalUnavailable) without the session key.
    platform::Async<void> approve(std::string sessionId, std::string requestId,
                                  SyncPermissionDecision decision);
    /// Sends the answers ("communication"); throws SyncError(sessionUnavailable) without the session key.
    platform::Async<void> answerCommunication(std::string sessionId, std::string communicationId,
                                              std::map<std::string, AgentQuestionAnswer> answers,
                                              std::string kind);

    /// Asks the computer to start a session ("spawn-pelto-session"); throws
    /// SyncError(machineUnavailable) without the computer's key, SyncError(invalidSpawnResult).
    platform::Async<SpawnResult> spawnSession(std::string machineId, std::string directory, SyncAgent agent,
                                              std::optional<std::string> permissionMode,
                                              std::optional<std::string> sandboxMode,
                                              std::optional<std::string> modelMode,
                                              std::optional<std::string> effortLevel,
                                              bool approvedNewDirectoryCreation);
    platform::Async<SpawnResult> spawnSession(std::string machineId, std::string directory,
                                              std::string agentID, std::optional<std::string> permissionMode,
                                              std::optional<std::string> sandboxMode,
                                              std::optional<std::string> modelMode,
                                              std::optional<std::string> effortLevel,
                                              bool approvedNewDirectoryCreation);
    /// Ends the session on its computer ("killSession"); SyncError(sessionUnavailable) when it refuses.
    platform::Async<void> killSession(std::string sessionId);

    /// Continues a mirrored terminal session under the computer's daemon: the session id to use from
    /// now on. Throws TerminalTakeoverError, SyncError(invalidSpawnResult) and the resume's errors.
    platform::Async<std::string> takeOverTerminalSession(std::string sessionId,
                                                         std::optional<std::string> permissionMode,
                                                         bool confirmedWhileRunning, bool fork);
    platform::Async<std::string> takeOverTerminalSessionFork(std::string sessionId);
    /// Stops the session on the computer ("stop-session"); the answer is not read.
    platform::Async<void> stopSession(std::string machineId, std::string sessionId);
    /// The computer's 32-byte data key; throws SyncError(machineUnavailable) without one. Strand only.
    platform::Bytes machinePurgeDataKey(const std::string& machineId);
    /// Every computer's 32-byte data key. Strand only.
    std::map<std::string, platform::Bytes> machinePurgeDataKeys();

    /// The inject channel sealed with the session's own key; nothing without its key or computer.
    /// Strand only.
    std::optional<TerminalInjectClient>
    terminalInjectClient(const std::string& sessionId,
                         std::shared_ptr<const UsageKeyValueTransport> transport);
    /// The inject channel sealed with the bridge key the computer published for the session.
    platform::Async<std::optional<TerminalInjectClient>>
    terminalBridgeClient(std::string sessionId, std::shared_ptr<const UsageKeyValueTransport> transport);
    platform::Async<std::optional<SessionCrypto>>
    terminalBridgeCrypto(std::string sessionId, std::shared_ptr<const UsageKeyValueTransport> transport);
    platform::Async<std::optional<TerminalOpenSessions>>
    terminalOpenSessions(std::string machineId, std::shared_ptr<const UsageKeyValueTransport> transport);
    platform::Async<std::optional<TerminalMirrorNotifyState>>
    terminalMirrorNotifyState(std::string machineId, std::shared_ptr<const UsageKeyValueTransport> transport);

    /// The most bytes of one session or terminal file.
    static constexpr std::int64_t fileTransferLimit = 26214400;
    using TransferProgress = std::function<void(std::int64_t, std::int64_t)>;
    /// Uploads the file as sealed chunks under the session's key: their refs. A fresh checkpoint when
    /// none is given.
    platform::Async<std::vector<std::string>>
    uploadSessionFile(std::string sessionId, platform::Bytes data, TransferProgress progress = {},
                      std::shared_ptr<AttachmentUploadCheckpoint> checkpoint = nullptr);
    platform::Async<TerminalInjectAttachment>
    uploadTerminalAttachment(std::string sessionId, platform::Bytes data, std::string name,
                             std::string mimeType, std::optional<SessionCrypto> channelCrypto = std::nullopt,
                             std::shared_ptr<AttachmentUploadCheckpoint> checkpoint = nullptr);
    platform::Async<TerminalInjectAttachment>
    uploadTerminalFile(std::string sessionId, platform::Bytes data, std::string name,
                       std::optional<SessionCrypto> channelCrypto = std::nullopt);
    platform::Async<platform::Bytes>
    downloadTerminalFile(std::string sessionId, TerminalInjectAttachment attachment,
                         std::optional<SessionCrypto> channelCrypto = std::nullopt);

    /// Sends of one metadata write: the first and at most two rebuilt on the relay's document.
    static constexpr int metadataWriteAttempts = 3;
    /// Writes the present modes into the session's metadata by compare-and-set.
    platform::Async<void> setComposerModes(std::string sessionId, SessionAgentModes modes);
    /// Writes the user's name of the session ("name", "nameCustom") by compare-and-set.
    platform::Async<void> renameSession(std::string sessionId, std::string title);
    /// Adopts metadata the relay accepted, unless the record moved past it or the key changed since.
    /// Strand only.
    void applyMetadataAnswer(const std::string& sessionId, std::int64_t version,
                             const std::string& encryptedMetadata, const SessionCrypto& crypto);

    /// Strand only, as is the clear; neither they nor the wipe publish.
    LocalSyncCacheUsage localCacheUsage();
    /// Removes what can be fetched again, keeping every unsent message: the bytes freed.
    std::int64_t clearLocalCache();
    /// Forgets every local piece of the account: outbox, keys, timelines, cursors and the store's folder.
    /// It first waits for the commits in flight (and refuses new ones meanwhile), so none lands after it.
    platform::Async<void> wipeLocalData();
    /// The same on the default store, without an engine (`messageBytes` is 0); its session keys are
    /// the keychain item the engine keeps them in, reached through `keychain`.
    static LocalSyncCacheUsage defaultLocalCacheUsage(KeychainAccess keychain);
    static std::int64_t clearDefaultLocalCache(KeychainAccess keychain);
    static void wipeDefaultLocalData(KeychainAccess keychain);
    /// The three above over the system keychain.
    static LocalSyncCacheUsage defaultLocalCacheUsage();
    static std::int64_t clearDefaultLocalCache();
    static void wipeDefaultLocalData();
    // ---- Outbox: sends, retry and removal, holding, the flush loop, the batch post and the resume
    // call (SyncCoordinatorSend.cpp, SyncCoordinatorResume.cpp; the loop and the holds are the
    // outbox's, SyncOutbox.cpp, reached through SyncCoordinatorOutbox.cpp) ----

    /// The largest attachment a send uploads (25 MiB).
    static constexpr std::size_t largestAttachmentBytes = 26214400;
    /// The deadline of one batch post.
    static constexpr std::chrono::seconds sendDeadline{15};
    /// Waits after a transient post failure, in seconds, by step (the last one repeats).
    static constexpr std::array<int, 4> backoff{1, 2, 5, 10};

    /// Queues one send group (its attachment records, then its text record) durably and starts the
    /// session's flush. Throws SyncError, OutboxWriteError, IncomingFileError, or the upload's or
    /// encryption's error; nothing is queued then. Any thread.
    platform::Async<void> send(std::string text, std::string sessionId, std::optional<UserMessageMeta> meta,
                               std::vector<AttachmentPayload> attachments = {},
                               std::optional<std::string> localId = {});
    platform::Async<void> sendOnStrand(std::string text, std::string sessionId,
                                       std::optional<UserMessageMeta> meta,
                                       std::vector<AttachmentPayload> attachments,
                                       std::optional<std::string> localId);
    /// Queues the failed members of a failed send again; refuses silently. Strand only.
    void retry(const std::string& sessionId, const std::string& localId);
    /// Removes a queued send group; true when it was removed and the outbox was written. Strand only.
    bool cancel(const std::string& sessionId, const std::string& localId);
    /// Removes a failed send group; true when it was removed and the outbox was written. Strand only.
    bool discard(const std::string& sessionId, const std::string& localId);
    /// Removes a failed send that carries a review mark. Strand only.
    bool discardRetainedSend(const std::string& sessionId, const std::string& localId);
    bool removeSend(const std::string& sessionId, const std::string& localId, OutboxDeliveryState expected);

    /// Keeps the session's outbox from being sent until it is released. Strand only.
    void holdOutbox(const std::string& sessionId);
    void releaseOutbox(const std::string& sessionId);
    /// Ends the hold and fails the session's unsent messages for good. Strand only.
    void failHeldOutbox(const std::string& sessionId);
    /// Cancels every running flush and its back-off; in-flight messages go back to the queue as
    /// resend candidates. Starts nothing. Strand only.
    void restartFlushLoopsAfterReconnect();
    /// Saves the whole outbox; a failed save is remembered and tried again after a short back-off,
    /// at the next change and at `stop()`. True when the file now holds the outbox. Strand only.
    bool persistOutbox();
    /// Writes the outbox again when its last save failed; true when nothing is left unsaved. Strand only.
    bool retryOutboxSave();

    // The flush loop itself is the outbox's (SyncOutbox.cpp); these reach one step of it.
    /// The run holding `token` still owns the session's flush.
    bool ownsFlush(const std::string& sessionId, const domain::UUID& token);
    bool machineActive(const std::string& machineId);
    /// Sets the records' state, their rows' state, and publishes.
    void markOutbox(const std::string& sessionId, const std::set<std::string>& ids,
                    OutboxDeliveryState records, MessageDeliveryState rows);
    /// The next batch would hold only records of `failed` again (more than a batch waits).
    bool nextBatchRepeats(const std::string& sessionId, const std::set<std::string>& failed);
    using VerifiedBatch = SyncOutbox::VerifiedBatch;
    /// The next batch the session may post now, with the crypto it was checked against; nothing when
    /// nothing may be posted now. Strand only.
    std::optional<VerifiedBatch> verifiedBatch(const std::string& sessionId);
    /// One post of a batch under the 15 s deadline; throws PeltoAPIError(network, timedOut) when the
    /// deadline passes first. Strand only.
    platform::Async<SendMessagesResponse> sendWithTimeout(std::string sessionId,
                                                          std::vector<OutgoingMessage> messages);
    /// Waits `nanoseconds` unless the session's sleeper is cancelled first; never throws. Strand only.
    platform::Async<void> sleepBackoff(std::string sessionId, std::uint64_t nanoseconds);

    /// Asks the computer to resume the session there. Throws SyncError(machineUnavailable) without
    /// the computer's key, a ComputerResumeIssue the computer names, SyncError(invalidSpawnResult)
    /// for an unreadable answer, or the transport's error. Any thread.
    platform::Async<SpawnResult> resumeSession(std::string machineId, std::string sessionId,
                                               SessionAgentModes modes);

    // Conversation chains (SyncCoordinatorChain.cpp)

    /// The ids of the chain that ends at `startingAt`, oldest first: at most `maxHops` + 1.
    platform::Async<std::vector<std::string>> resolveChainIDs(std::string startingAt, int maxHops);
    /// Opens and pages members until `minRows` rows show with the newest member open, or `maxSteps`
    /// steps were taken; throws the first open error only when no row shows after all of them.
    platform::Async<ConversationTimelineSnapshot> openConversation(domain::ConversationChain chain,
                                                                   int minRows, int maxSteps);
    ConversationTimelineSnapshot conversationSnapshot(const domain::ConversationChain& chain);
    /// True when some member was opened or gave an older page.
    platform::Async<bool> loadOlderInConversation(domain::ConversationChain chain);
    bool hasOlderInConversation(const domain::ConversationChain& chain);
    /// Changes with the members' rows (ids, numbers, times, local ids, readability, bodies); compared
    /// only within one run.
    std::size_t conversationSignature(const domain::ConversationChain& chain);
    /// Whether the member's message is loaded, opening and paging the member at most `maxPages` times.
    platform::Async<bool> ensureAnchorLoaded(domain::ConversationChain chain, std::string memberID,
                                             std::string messageID, int maxPages);
    std::map<std::string, ConversationPager::MemberState>
    memberStates(const domain::ConversationChain& chain);

    // Attachment and file downloads (SyncCoordinatorDownloads.cpp)

    /// One attachment blob opened under the session's blob key, else its previous one; the error of
    /// the current key when neither opens. No fetch by id.
    platform::Async<platform::Bytes> downloadAttachment(std::string sessionId, std::string ref);
    /// A file a computer announced; a session without a crypto is fetched by id once first.
    platform::Async<platform::Bytes> downloadIncomingFile(std::string sessionId, IncomingFile file);

    // Unreadable message repair (SyncCoordinatorRepair.cpp)

    /// Rechecks the one member of the chain that holds the message as a placeholder; none or several
    /// do nothing.
    platform::Async<void> recheckUnreadableMessage(domain::ConversationChain chain, std::string messageID);
    /// Rechecks the owners of the newest ids (at most four, ids in several members skipped).
    platform::Async<void> recheckUnreadableMessages(domain::ConversationChain chain,
                                                    std::vector<std::string> messageIDs);
    platform::Async<void> recheckUnreadableSession(std::string id, std::optional<std::string> messageID);
    platform::Async<void> recheckSession(std::string id, std::optional<std::set<std::string>> targetIDs,
                                         int maxPages);
    /// A record that looks older than the stored one still carries the right key: same creation,
    /// another key, and it opens the metadata of an old pairing or one of the newest placeholders.
    bool acceptsRepairDespiteClockSkew(const Session& server, const Session& current,
                                       const std::optional<std::set<std::string>>& targetIDs);
    platform::Async<void> repairUnreadableRows(std::string id, SessionCrypto crypto,
                                               std::optional<std::set<std::string>> targetIDs, int maxPages);

    // Live messages, open timelines, durable commit, acknowledgements, purging and summaries
    // (SyncCoordinatorLiveMessages.cpp, SyncCoordinatorCommit.cpp, SyncCoordinatorPurge.cpp,
    // SyncCoordinatorSummaries.cpp)

    /// A relay window of this many rows or more is trimmed back towards `liveWindowKeep`.
    static constexpr std::size_t liveWindowBound = 700;
    static constexpr std::size_t liveWindowKeep = 600;
    /// The newest agent reply kept for the session list, in characters.
    static constexpr std::size_t liveAgentTextLimit = 600;
    /// A thinking report counts this long; the expiry check runs after `thinkingExpiryDelay`.
    static constexpr std::chrono::milliseconds thinkingWindow{15000};
    static constexpr std::chrono::milliseconds thinkingExpiryDelay{15500};
    static constexpr std::chrono::milliseconds persistDebounce{500};
    static constexpr std::chrono::seconds commitRetryDelay{5};
    static constexpr int commitRetryLimit = 5;
    static constexpr std::chrono::seconds relayAckDebounce{2};
    static constexpr std::size_t relayDurableSeqLimit = 20000;
    /// Ids of rows made from a computer's own history; never relay rows.
    static constexpr std::string_view historyRowPrefix = "kxh-";

    /// Elements sorted so that `a` goes before `b` when `before(a, b)`; equal ones keep their order.
    template <typename T, typename Before>
    static std::vector<T> stableSorted(std::vector<T> items, Before before) {
        std::stable_sort(items.begin(), items.end(), before);
        return items;
    }
    /// (seq, createdAt) ascending.
    static bool timelineOrder(const TimelineMessage& a, const TimelineMessage& b);
    /// The row an outbox message shows as until the relay numbers it.
    static TimelineMessage outboxRow(const PersistedOutboxMessage& message);

    /// How a change rebuilds the session list: whole, or only the sessions it touched.
    enum class SummaryRebuild { whole, touched };
    /// One live relay message into the session's record, activity, open timeline or list text.
    /// `touched` rebuilds only this session's summary when nothing else changed since the last
    /// rebuild (the realtime dispatch of one message); `whole` for a caller amid other changes.
    /// Strand only, like every operation of this block.
    void applyLiveMessage(const std::string& sessionId, const SessionMessage& message,
                          const SessionCrypto& crypto, SummaryRebuild rebuild = SummaryRebuild::whole);
    /// Appends `row`, decoded from `message`, and keeps `message` among the relay rows behind it.
    void appendTimeline(const std::string& sessionId, const SessionMessage& message, TimelineMessage row);
    void appendTimeline(const std::string& sessionId, TimelineMessage message);
    /// Drops the oldest committed relay rows of a window of 700 or more, towards 600.
    void trimLiveWindow(const std::string& sessionId);
    /// The open timeline with a local row for every queued message the relay has not returned.
    std::vector<TimelineMessage> deliveryTimeline(const std::string& sessionId);
    void overlayOutbox(const std::string& sessionId);
    /// Confirms queued messages whose relay copy carries the same content; fails a differing group
    /// for review.
    void reconcileOutboxWithServer(const std::string& sessionId);
    bool isTurnRunning(const std::string& sessionId);

    void persistMessages(const std::string& sessionId);
    void persistMessagesNow(const std::string& sessionId);
    /// Starts the commit and returns its token; nothing when nothing is to be stored.
    std::optional<domain::UUID> commitDurably(const std::string& sessionId,
                                              const std::vector<SessionMessage>& messages,
                                              const std::vector<TimelineMessage>& timeline,
                                              const std::vector<SessionMessage>& raw,
                                              const std::optional<DetailCachePage>& page);
    /// Ends the session's running window commit if `token` is it, and writes the window again if a save
    /// came while it ran.
    void windowCommitEnded(const std::string& sessionId, const domain::UUID& token);
    std::vector<DetailCachePersistItem> persistItems(const std::string& sessionId,
                                                     const std::vector<SessionMessage>& messages,
                                                     const std::vector<TimelineMessage>& timeline,
                                                     const std::vector<SessionMessage>& raw);
    void commitSucceeded(const std::string& sessionId, const domain::UUID& token,
                         const std::vector<std::string>& ids, const std::vector<std::int64_t>& durableSeqs);
    void commitFailed(const std::string& sessionId, const domain::UUID& token);
    void advanceRelayAck(const std::string& sessionId, const std::vector<std::int64_t>& durableSeqs);
    void scheduleRelayAck();

    /// Removes the sessions from the phone, tombstoned (kept out of later lists) when asked.
    void purgeSessions(const std::set<std::string>& ids, bool tombstone);
    void restorePurgedSessions(const std::set<std::string>& ids);
    /// The session stays hidden: tombstoned, or (unless kept after the server dropped it) of a
    /// computer the engine does not know.
    bool isPurged(const std::string& sessionID);

    std::optional<std::string> firstUserText(const std::string& sessionId);
    std::optional<std::string> lastAgentText(const std::string& sessionId);
    std::optional<std::int64_t> messageTime(const std::string& sessionId);
    void scheduleThinkingExpiry(const std::string& sessionId);
    void thinkingExpired(const std::string& sessionId);

    /// The newest agent text of a session that arrived live, before its row is decoded.
    struct LiveAgentText {
        std::int64_t seq = 0;
        std::string text;
        std::int64_t createdAt = 0;
    };

private:
    /// Tests reach the state below through it (kit/tests/SyncCoordinatorTestPeer.hpp).
    friend class SyncCoordinatorTestPeer;

    platform::Async<void> startOnStrand();
    platform::Async<void> stopOnStrand();
    platform::Async<void> wipeLocalDataOnStrand();
    /// Waits until no commit runs, those that start meanwhile included. Strand only.
    platform::Async<void> awaitCommitsInFlight();
    /// The same wait with `waiting` (`stopsWaiting` or `wipesWaiting`) raised while it lasts, so
    /// that the commits and saves it refuses stay refused until it ends, also when it throws.
    platform::Async<void> awaitCommitsInFlightCounted(int& waiting);
    platform::Async<void> refreshOnStrand(RefreshReason reason);
    platform::Async<void> refreshPass();
    void recordRefreshFailure(const std::exception_ptr& error);
    void installNetworkHandler();
    Task spawn(std::function<platform::Async<void>()> body);

    // Schedules, prompt queues and capability calls (SyncCoordinatorTasks.cpp). Strand only.
    /// A schedule call to the computer sealed with its key: the answer bytes.
    platform::Async<platform::Bytes> taskMachineCall(std::string machineId, std::string_view method,
                                                     platform::Json params);
    /// A queue call to the session sealed with its key: the session's queue as the answer reports it.
    platform::Async<SessionQueueSnapshot> taskSessionCall(std::string sessionId, std::string_view method,
                                                          platform::Json params);

    // ---- Collaborators ----
    PeltoAPI api;
    std::shared_ptr<SyncRealtimeTransport> realtime;
    AccountKeys accountKeys;
    std::shared_ptr<SyncDiskStoring> disk;
    std::shared_ptr<DetailCacheGating> detailCacheGate;
    std::shared_ptr<RelayCursorPersisting> relayCursorStore;
    std::shared_ptr<RelayGapLedger> relayGapLedger;
    std::shared_ptr<TerminalKVCache> terminalKV;
    std::shared_ptr<TerminalStatusPushHub> terminalStatusHub;
    std::shared_ptr<SyncNetworkPathWatching> networkMonitor;
    std::function<std::optional<std::string>()> relayClientID;
    std::optional<std::string> relayClientVersion;
    std::function<void(const std::vector<RealtimeKVChange>&)> usageChangeHandler;
    platform::Clock& clock;
    platform::Sleeper& sleeper;
    platform::Executor pool;
    UUIDSource makeUUID;

    // ---- Published state and refresh ----
    SyncSnapshot snapshot;
    /// What each listed session's summary was last built from and where it sits in the snapshot: a
    /// rebuild builds again only the summaries whose inputs changed (SyncCoordinatorSummaries.cpp).
    struct SummaryReuse;
    std::shared_ptr<SummaryReuse> summaryReuse;
    /// Sessions whose summary the next `rebuildTouchedSummaries()` builds again; any rebuild empties it.
    std::set<std::string> touchedSummaries;
    /// How many rebuilds of each kind ran: the whole list, or only touched sessions.
    struct SummaryRebuildCounts {
        std::uint64_t whole = 0;
        std::uint64_t touched = 0;
    };
    SummaryRebuildCounts summaryRebuilds;
    std::map<domain::UUID, SyncSnapshotContinuation> snapshotSinks;
    std::optional<Date> lastPublishAt;
    /// The monotonic time of the last publication: the 0.2 s spacing is measured on it.
    std::optional<platform::Clock::MonotonicTime> lastPublishMonotonic;
    std::optional<Task> publishTask;
    std::optional<SyncRefreshFailure> lastRefreshFailure;
    std::optional<Date> lastRefreshFinishedAt;
    bool needsRefresh = false;
    std::vector<Task> runTasks;
    /// The refresh passes run in a task of the engine's own, so that `stop()` can end them.
    std::optional<Task> refreshTask;

    // ---- Session list and records ----
    std::map<std::string, Session> sessionRecords;
    std::optional<std::int64_t> sessionsCursor;
    bool sessionsComplete = true;
    std::optional<std::string> sessionsNextPageCursor;
    bool isLoadingMoreSessions = false;
    std::optional<PersistedSessionRecords> restoredRecords;
    /// The saved records' keys and documents, opened on a few threads during construction; applying a
    /// record takes its opening instead of opening it again (SyncCoordinatorRestoredOpenings.hpp).
    struct RestoredOpenings;
    std::shared_ptr<RestoredOpenings> restoredOpenings;
    std::optional<Task> sessionRecordsPersistTask;
    /// The list cache's save after applying sessions, at most one a second (the latest list wins).
    std::optional<Task> listCacheSaveTask;
    bool listCheckpointNeeded = false;
    std::map<std::string, Task> byIDTasks;
    std::map<std::string, domain::UUID> byIDRequestIDs;

    // ---- Session markers, exemptions and maintenance ----
    std::set<std::string> phoneAuthoredSessionIDs;
    std::set<std::string> goneOnServerSessionIDs;
    bool phoneAuthoredBackfilled = false;
    std::optional<Task> phoneAuthoredBackfillTask;
    bool sessionMarkersWriteFailed = false;
    std::set<std::string> pinnedSessionIDs;
    std::set<std::string> nonProactiveSessionIDs;
    std::optional<Date> lastExemptRefreshAt;
    std::optional<Task> lazyMaintenanceTask;

    // ---- Keys, decryption and per-session metadata ----
    std::map<std::string, std::string> sessionKeys;
    std::map<std::string, SessionCrypto> sessionCryptos;
    std::map<std::string, std::string> sessionKeyBlobs;
    std::map<std::string, SessionCrypto> machineCryptos;
    std::map<std::string, SessionUnreadableReason> unreadableKeys;
    /// Decoded metadata by session; its revision tells the summary rebuild whether any entry changed.
    EditCountedMap<std::string, SessionMetadata> sessionMetadata;
    std::map<std::string, AgentState> agentStates;
    std::map<std::string, SessionActivity> activities;
    std::map<std::string, Task> thinkingExpiryTasks;
    std::map<std::string, LiveAgentText> liveAgentTexts;
    std::map<std::string, std::string> firstUserTexts;
    std::set<std::string> firstUserTextKnownMissing;

    // ---- Machines and presence ----
    std::map<std::string, Machine> machineRecords;
    std::map<std::string, MachineMetadata> machineMetadata;
    std::map<std::string, domain::ZentMachineState> machineZent;
    std::map<std::string, LocalShareSnapshot> machineLocalPreviews;
    std::map<std::string, std::int64_t> machineHeartbeatLocal;
    std::map<std::string, std::int64_t> machineOfflineSince;
    std::map<std::string, std::int64_t> machineOfflineEventAt;
    std::map<std::string, std::int64_t> machineSeenActiveAt;
    std::set<std::string> machineWasOnline;
    std::map<std::string, std::string> pendingMachineNames;
    std::map<std::string, int> machineNameGeneration;
    bool flushingMachineNames = false;
    std::map<std::string, int> machineNameFailures;
    std::set<std::string> machineNameGaveUp;
    std::optional<Task> machineNameRetryTask;

    // ---- Open timelines ----
    std::map<std::string, std::vector<TimelineMessage>> openTimelines;
    std::map<std::string, std::vector<SessionMessage>> rawTimelines;
    struct CachedRawChat {
        std::string content;
        RawChatMessage chat;
    };
    std::map<std::string, std::map<std::string, CachedRawChat>> rawChatCache;
    std::map<std::string, std::int64_t> lastSequence;
    std::map<std::string, std::int64_t> oldestSequence;
    std::set<std::string> olderExhausted;
    std::map<std::string, int> coldOpensInFlight;
    std::set<std::string> needsLatestJoin;
    std::set<std::string> bridgeIncomplete;
    std::map<std::string, Task> latestJoinTasks;
    /// What the holding area of live messages reaches of the engine (SyncCoordinatorDispatch.cpp).
    class AwaitingSessionsPort final : public SyncAwaitingSessionsPort {
    public:
        explicit AwaitingSessionsPort(SyncCoordinator& coordinator)
            : engine(coordinator) {}
        std::weak_ptr<void> owner() override;
        platform::Async<void> fetchSessionsByID(std::vector<std::string> ids) override;

    private:
        SyncCoordinator& engine;
    };
    AwaitingSessionsPort awaitingSessionsPort{*this};
    /// Live messages of sessions not known yet, and the fetches that look for those sessions.
    SyncAwaitingSessions awaitingSessions{
        SyncAwaitingSessions::Dependencies{awaitingSessionsPort, *this, sleeper},
        SyncAwaitingSessions::Limits{awaitingSessionLimit, awaitingMessagesLimit, awaitingBytesLimit}};

    // ---- Local persistence of decrypted messages ----
    std::map<std::string, Task> persistTasks;
    std::map<std::string, Date> lastPersistAt;
    /// Awaitable, so that `stop()` can wait for each commit to end.
    std::map<domain::UUID, platform::SharedTask<void>> commitTasks;
    /// The running commit of each session's live window, and the sessions saved again while it ran.
    std::map<std::string, domain::UUID> windowCommits;
    std::set<std::string> windowCommitAgain;
    std::map<std::string, std::set<std::string>> committedMessageIDs;
    std::map<std::string, int> commitFailures;
    std::map<std::string, Task> commitRetryTasks;
    std::set<std::string> trimPending;
    /// A stopped engine (from the end of its stop's wait for commits until it starts again) and one
    /// whose wipe waits for the commits in flight start no commit and schedule no save. While a stop
    /// waits for the commits in flight none starts either, but saves are still taken, and the stop
    /// writes them once its wait is over.
    bool stopped = false;
    int wipesWaiting = 0;
    int stopsWaiting = 0;
    bool refusesSaves() const { return stopped || wipesWaiting > 0; }
    bool refusesCommits() const { return refusesSaves() || stopsWaiting > 0; }

    // ---- Outbox and sending ----
    /// What the outbox reaches of the rest of the engine (SyncCoordinatorOutbox.cpp).
    class OutboxPort final : public SyncOutboxPort {
    public:
        explicit OutboxPort(SyncCoordinator& coordinator)
            : engine(coordinator) {}
        std::weak_ptr<void> owner() override;
        std::optional<SessionCrypto> crypto(const std::string& sessionId) override;
        bool stillUses(const SessionCrypto& crypto, const std::string& sessionId) override;
        bool unusable(const std::string& sessionId) override;
        bool goneOnServer(const std::string& sessionId) override;
        std::optional<std::string> mirrorComputer(const std::string& sessionId) override;
        bool mirrored(const std::string& sessionId) override;
        bool machineActive(const std::string& machineId) override;
        void setTimelineState(const std::string& sessionId, const std::set<std::string>& localIds,
                              MessageDeliveryState state,
                              const std::map<std::string, SentMessageReceipt>& receipts) override;
        void publish() override;
        platform::Async<SpawnResult> resumeSession(std::string machineId, std::string sessionId) override;
        platform::Async<SendMessagesResponse> post(std::string sessionId,
                                                   std::vector<OutgoingMessage> messages) override;
        platform::Async<void> delivered(std::string sessionId, bool failedBefore, Date deliveredAt) override;

    private:
        SyncCoordinator& engine;
    };
    OutboxPort outboxPort{*this};
    /// The queued messages, their saves, holds and flush loops, and each session's send state.
    SyncOutbox sends{SyncOutbox::Dependencies{outboxPort, *this, clock, sleeper, makeUUID}};

    // ---- Catch-up ----
    /// What the catch-up reaches of the rest of the engine (SyncCoordinatorReconnect.cpp).
    class CatchUpPort final : public SyncCatchUpPort {
    public:
        explicit CatchUpPort(SyncCoordinator& coordinator)
            : engine(coordinator) {}
        std::weak_ptr<void> owner() override;
        platform::Async<bool> pull(std::string sessionId) override;
        void caughtUp(const std::string& sessionId) override;
        std::vector<std::string> openSessionIDs() override;

    private:
        SyncCoordinator& engine;
    };
    CatchUpPort catchUpPort{*this};
    /// The catch-up tasks of open sessions, their retries and the follow-up sweeps.
    SyncCatchUp catchUps{SyncCatchUp::Dependencies{catchUpPort, *this, clock, sleeper}};

    // ---- Relay history and gaps ----
    /// The computer's key while the computer is known and active; nothing otherwise. Strand only.
    std::optional<SessionCrypto> activeMachineCrypto(const std::string& machineId);
    /// One history page call to the computer under its key, under the call's deadline: the answer.
    platform::Async<platform::Bytes> computerHistoryPage(std::string machineId, std::string params,
                                                         SessionCrypto machineCrypto);
    /// What the computer's history reaches of the rest of the engine (SyncCoordinatorOlderHistory.cpp).
    class ComputerHistoryPort final : public SyncComputerHistoryPort {
    public:
        explicit ComputerHistoryPort(SyncCoordinator& coordinator)
            : engine(coordinator) {}
        std::optional<SessionCrypto> crypto(const std::string& sessionId) override;
        bool stillUses(const SessionCrypto& crypto, const std::string& sessionId) override;
        bool hasTimeline(const std::string& sessionId) override;
        const std::vector<SessionMessage>* rawTimeline(const std::string& sessionId) override;
        SessionOrigin sessionOrigin(const std::string& sessionId) override;
        std::optional<SessionCrypto> activeMachineCrypto(const std::string& machineId) override;
        platform::Async<platform::Bytes> historyPage(std::string machineId, std::string params,
                                                     SessionCrypto machineCrypto) override;
        void adoptOlderRows(const std::string& sessionId, const std::vector<SessionMessage>& rows,
                            const SessionCrypto& crypto, bool computerHasMore) override;
        void saveHistoryState(const PersistedRelayHistoryState& state) override;
        void publish() override;

    private:
        SyncCoordinator& engine;
    };
    ComputerHistoryPort computerHistoryPort{*this};
    /// Each session's paging of its computer's own history, and the sessions waiting for the computer.
    SyncComputerHistory computerHistory{SyncComputerHistory::Dependencies{computerHistoryPort, *this}};
    /// What the relay gaps reach of the rest of the engine (SyncCoordinatorGaps.cpp).
    class RelayGapsPort final : public SyncRelayGapsPort {
    public:
        explicit RelayGapsPort(SyncCoordinator& coordinator)
            : engine(coordinator) {}
        std::weak_ptr<void> owner() override;
        std::optional<SessionCrypto> crypto(const std::string& sessionId) override;
        bool stillUses(const SessionCrypto& crypto, const std::string& sessionId) override;
        const std::vector<SessionMessage>* rawTimeline(const std::string& sessionId) override;
        std::optional<std::string> sessionMachine(const std::string& sessionId) override;
        std::optional<SessionCrypto> activeMachineCrypto(const std::string& machineId) override;
        platform::Async<std::optional<std::int64_t>> firstSequenceAfter(std::string sessionId,
                                                                        std::int64_t seq) override;
        platform::Async<platform::Bytes> historyPage(std::string machineId, std::string params,
                                                     SessionCrypto machineCrypto) override;
        std::optional<FilledRows> commitFilledRows(const std::string& sessionId,
                                                   const std::vector<SessionMessage>& rows,
                                                   const SessionCrypto& crypto) override;
        void storeFilledRows(const std::string& sessionId, FilledRows rows) override;
        void publish() override;

    private:
        SyncCoordinator& engine;
    };
    RelayGapsPort relayGapsPort{*this};
    /// The noted holes of each session, their fills, scans and markers.
    SyncRelayGaps holes{SyncRelayGaps::Dependencies{relayGapsPort, *this, relayGapLedger},
                        SyncRelayGaps::Limits{gapScanRequestLimit, gapFillPageLimit}};

    // ---- Relay acknowledgements ----
    std::map<std::string, std::int64_t> relayAckHighWater;
    std::map<std::string, std::int64_t> relayAckTarget;
    std::map<std::string, std::set<std::int64_t>> relayDurableServerSeqs;
    std::optional<Task> relayAckTask;
    bool relayAckUnsupported = false;

    // ---- Connection and application state ----
    /// What the connection state reaches of the rest of the engine (SyncCoordinatorEvents.cpp).
    class ConnectionPort final : public SyncConnectionPort {
    public:
        explicit ConnectionPort(SyncCoordinator& coordinator)
            : engine(coordinator) {}
        std::weak_ptr<void> owner() override;
        void connectionFlipDue() override;

    private:
        SyncCoordinator& engine;
    };
    ConnectionPort connectionPort{*this};
    /// The connection's shown state, its up and down times, and whether the app is in front.
    SyncConnection connection{SyncConnection::Dependencies{connectionPort, *this, clock, sleeper}};

    // ---- Live events: the event and connection loops, the poll, the self-heal ----
    /// What the live events reach of the rest of the engine (SyncCoordinatorEvents.cpp).
    class LiveEventsPort final : public SyncLiveEventsPort {
    public:
        explicit LiveEventsPort(SyncCoordinator& coordinator)
            : engine(coordinator) {}
        SyncRealtimeTransport& realtime() override;
        platform::Async<void> handle(RealtimeEvent event) override;
        const SyncConnectionState& shownConnection() override;
        void showConnection(const SyncConnectionState& state) override;
        void publish() override;
        platform::Async<void> reconnected() override;
        void channelDown() override;
        std::vector<std::string> openSessionIDs() override;
        bool isOpen(const std::string& sessionId) override;
        std::int64_t lastSequence(const std::string& sessionId) override;
        platform::Async<void> catchUp(std::string sessionId) override;
        std::optional<Date> lastPostDeliveredAt(const std::string& sessionId) override;

    private:
        SyncCoordinator& engine;
    };
    LiveEventsPort liveEventsPort{*this};
    /// Each session's last live message and last access, the focus, the self-heal's spacing.
    SyncLiveEvents liveEvents{SyncLiveEvents::Dependencies{liveEventsPort, *this, connection, clock, sleeper},
                              SyncLiveEvents::Limits{openSessionPollInterval, selfHealReconnectSpacing}};

    // ---- Timing overrides, set only by the test peer (nanoseconds; the machine clock in milliseconds) ----
    std::optional<std::uint64_t> commitRetryDelayOverride;
    std::optional<std::uint64_t> relayAckDebounceOverride;
    std::optional<std::int64_t> machineClockOverride;

    // ---- Held records, by-id batches ----
    /// Records skipped only because their computer was unknown, by session id, as they arrived.
    std::map<std::string, Session> heldForUnknownComputer;
    /// Set when a by-id batch ends, by its request id; callers of the same ids wait on it.
    std::map<domain::UUID, platform::OneShotEvent> byIDBatchDone;
};

} // namespace zentrova::kit
