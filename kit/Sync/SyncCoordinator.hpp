#pragma once
// The phone-side sync engine of one signed-in account: one actor on its own strand that holds the
// account's sessions and computers, their keys, the open timelines, the queued outgoing messages, the
// realtime connection state and the one SyncSnapshot the phone's screens observe. Its operations are
// split over SyncCoordinator*.cpp by concern. Every stored property below is touched only on the
// strand: operations that other code calls hop onto it, strand-only ones start with assertOnStrand().
//
// The static helpers at the top read one page of relay messages without running the engine; the
// computer's session data providers use them, and nothing in the application constructs an engine.

#include "domain/DomainID.hpp"
#include "domain/Zent/ZentMachineState.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Agents/SessionAgentModes.hpp"
#include "kit/Auth/KeychainAccess.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Files/AttachmentUploadCheckpoint.hpp"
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
#include "kit/Models/UserMessageMeta.hpp"
#include "kit/Prefs/PurgedSessions.hpp"
#include "kit/ReadMarks/ReplyReadTarget.hpp"
#include "kit/Realtime/RealtimeModels.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/AgentCommunicationSummary.hpp"
#include "kit/Sync/ApprovalSummary.hpp"
#include "kit/Sync/AttachmentPayload.hpp"
#include "kit/Sync/ConnectionDisplayGrace.hpp"
#include "kit/Sync/DaemonPresentationState.hpp"
#include "kit/Sync/DetailCacheGating.hpp"
#include "kit/Sync/FileWriteOutcome.hpp"
#include "kit/Sync/LocalSyncCacheUsage.hpp"
#include "kit/Sync/PersistedOutboxMessage.hpp"
#include "kit/Sync/PersistedRelayHistoryState.hpp"
#include "kit/Sync/PersistedSessionRecords.hpp"
#include "kit/Sync/RelayGap.hpp"
#include "kit/Sync/RelayGapLedger.hpp"
#include "kit/Sync/ResumeUnavailableReason.hpp"
#include "kit/Sync/RetainedSend.hpp"
#include "kit/Sync/RowAuthor.hpp"
#include "kit/Sync/SessionActivity.hpp"
#include "kit/Sync/SessionProjection.hpp"
#include "kit/Sync/SessionUnreadableReason.hpp"
#include "kit/Sync/SpawnResult.hpp"
#include "kit/Sync/SyncAgent.hpp"
#include "kit/Sync/SyncDiskStoring.hpp"
#include "kit/Sync/SyncNetworkPathWatching.hpp"
#include "kit/Sync/SyncPermissionDecision.hpp"
#include "kit/Sync/SyncRealtimeTransport.hpp"
#include "kit/Sync/SyncSnapshot.hpp"
#include "kit/Sync/SyncSnapshotStream.hpp"
#include "kit/Sync/TimelineMerge.hpp"
#include "kit/Sync/TimelineMessage.hpp"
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

/// What a test (or a host) sets beyond the designated arguments. Nothing here is read after
/// construction except through the stored properties it fills.
struct SyncCoordinatorOptions {
    /// The system clock and sleeper when not given; both must outlive the engine.
    platform::Clock* clock = nullptr;
    platform::Sleeper* sleeper = nullptr;
    /// Random version 4 UUIDs from the secure generator when not given.
    std::function<domain::UUID()> makeUUID;
    /// The executor the engine's strand is made on (a test's main queue); the shared pool when empty.
    std::optional<platform::Executor> executor;
    /// Wraps the disk store the engine opens (a test fails one call of it on demand).
    std::function<std::shared_ptr<SyncDiskStoring>(std::shared_ptr<SyncDiskStoring>)> wrapDisk;
    /// The network path watcher; none watches nothing.
    std::shared_ptr<SyncNetworkPathWatching> networkMonitor;

    std::optional<std::uint64_t> sendTimeoutNanosecondsForTesting;
    std::optional<std::uint64_t> sendDelayNanosecondsForTesting;
    std::optional<std::uint64_t> preSendDelayNanosecondsForTesting;
    std::optional<std::uint64_t> backoffNanosecondsForTesting;
    std::optional<std::uint64_t> pollNanosecondsForTesting;
    std::optional<std::uint64_t> catchUpRetryNanosecondsForTesting;
    std::optional<std::uint64_t> commitRetryDelayForTesting;
    std::optional<std::uint64_t> relayAckDebounceForTesting;
    std::optional<std::int64_t> machineClockOverrideForTesting;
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
                    std::shared_ptr<RelayGapLedger> relayGapLedger, Options options = {});
    /// The same over a relay client built from the credentials (their server, no auth session).
    SyncCoordinator(const Credentials& credentials, std::shared_ptr<SyncRealtimeTransport> realtime,
                    std::optional<std::filesystem::path> directory,
                    std::shared_ptr<SessionKeysStore> sessionKeysStore,
                    std::shared_ptr<RelayCursorPersisting> relayCursorStore,
                    std::function<std::optional<std::string>()> relayClientID,
                    std::optional<std::string> relayClientVersion,
                    std::shared_ptr<RelayGapLedger> relayGapLedger, Options options = {});
    /// The same for a signed-in session: the client reads the current token from it on every request.
    SyncCoordinator(std::shared_ptr<AuthSession> authSession, std::shared_ptr<SyncRealtimeTransport> realtime,
                    std::optional<std::filesystem::path> directory,
                    std::shared_ptr<SessionKeysStore> sessionKeysStore,
                    std::shared_ptr<RelayCursorPersisting> relayCursorStore,
                    std::function<std::optional<std::string>()> relayClientID,
                    std::optional<std::string> relayClientVersion,
                    std::shared_ptr<RelayGapLedger> relayGapLedger, Options options = {});
    ~SyncCoordinator() override;

    /// This device's relay client id from the keychain ("login-device-id"); nothing when it cannot be read.
    static std::optional<std::string> deviceRelayClientID();
    /// "ios/" and the build's version; nothing when the build has no version.
    static std::optional<std::string> bundleRelayClientVersion();

    /// Runs `body` on the strand with the engine's state; for tests and for the engine's own files.
    platform::Async<void> onStrand(std::function<void(SyncCoordinator&)> body);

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
    UUIDSource makeUUID;

    // ---- Published state and refresh ----
    SyncSnapshot snapshot;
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
    std::optional<Task> sessionRecordsPersistTask;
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
    std::map<std::string, SessionMetadata> sessionMetadata;
    std::map<std::string, AgentState> agentStates;
    std::map<std::string, SessionActivity> activities;
    std::map<std::string, Task> thinkingExpiryTasks;
    struct LiveAgentText {
        std::int64_t seq = 0;
        std::string text;
        std::int64_t createdAt = 0;
    };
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
    std::map<std::string, Date> lastAccessAt;
    std::optional<std::string> focusedSessionID;
    std::map<std::string, std::vector<SessionMessage>> awaitingSession;
    std::map<std::string, Task> awaitingSessionTasks;
    std::map<std::string, Date> lastMessageEventAt;

    // ---- Local persistence of decrypted messages ----
    std::map<std::string, Task> persistTasks;
    std::map<std::string, Date> lastPersistAt;
    /// Awaitable, so that `stop()` can wait for each commit to end.
    std::map<domain::UUID, platform::SharedTask<void>> commitTasks;
    std::map<std::string, std::set<std::string>> committedMessageIDs;
    std::map<std::string, int> commitFailures;
    std::map<std::string, Task> commitRetryTasks;
    std::set<std::string> trimPending;

    // ---- Outbox and sending ----
    SyncDiskStoring::Outbox outbox;
    std::map<std::string, std::vector<std::string>> resentLocalIds;
    std::set<std::string> heldOutboxes;
    std::set<std::string> flushLocks;
    std::map<std::string, Task> flushTasks;
    std::map<std::string, domain::UUID> flushGeneration;
    std::map<std::string, Task> backoffSleepers;
    std::set<std::string> waitingForNetwork;
    std::set<std::string> awaitingOutboxKey;
    std::set<std::string> sawTransientSendFailure;
    std::map<std::string, int> connectionFailureStreak;
    std::map<std::string, Date> lastPostDeliveredAt;

    // ---- Catch-up ----
    std::map<std::string, Task> catchUpTasks;
    std::set<std::string> catchUpDirty;
    std::map<std::string, Date> lastCatchUpAt;
    std::set<std::string> catchUpFailed;
    std::map<std::string, Task> catchUpRetryTasks;
    std::map<std::string, Task> followUpTasks;

    // ---- Relay history and gaps ----
    PersistedRelayHistoryState relayHistoryStates;
    std::set<std::string> relayHistoryWaiting;
    std::map<std::string, std::map<std::string, platform::Json>> relayHistoryToolResults;
    std::map<std::string, std::vector<RelayGap>> relayGaps;
    std::set<std::string> relayGapWaiting;
    std::map<std::string, Task> relayGapTasks;
    std::set<std::string> relayGapScanned;
    std::map<std::string, std::map<std::string, platform::Json>> relayGapToolResults;

    // ---- Relay acknowledgements ----
    std::map<std::string, std::int64_t> relayAckHighWater;
    std::map<std::string, std::int64_t> relayAckTarget;
    std::map<std::string, std::set<std::int64_t>> relayDurableServerSeqs;
    std::optional<Task> relayAckTask;
    bool relayAckUnsupported = false;

    // ---- Connection and application state ----
    bool appActive = true;
    std::optional<Date> backgroundedAt;
    ConnectionDisplayGrace connectionDisplay;
    std::optional<Task> connectionFlipTask;
    std::optional<Date> connectedAt;
    std::optional<Date> lastNotConnectedAt;
    std::optional<Date> lastSelfHealReconnectAt;
    int selfHealReconnectCount = 0;

    // ---- Timing overrides (nanoseconds; the machine clock in milliseconds) ----
    std::optional<std::uint64_t> sendTimeoutNanosecondsForTesting;
    std::optional<std::uint64_t> sendDelayNanosecondsForTesting;
    std::optional<std::uint64_t> preSendDelayNanosecondsForTesting;
    std::optional<std::uint64_t> backoffNanosecondsForTesting;
    std::optional<std::uint64_t> pollNanosecondsForTesting;
    std::optional<std::uint64_t> catchUpRetryNanosecondsForTesting;
    std::optional<std::uint64_t> commitRetryDelayForTesting;
    std::optional<std::uint64_t> relayAckDebounceForTesting;
    std::optional<std::int64_t> machineClockOverrideForTesting;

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
    /// The session's resent local ids (the Part's `resentLocalIds(sessionId:)`, renamed beside the
    /// stored property of that name).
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

    static constexpr std::string_view relayGapCaption = "更早的记录在电脑上，电脑上线后自动加载";
    /// The session waits for its computer and has at least one gap. Strand only.
    bool relayGapWaitingForComputer(const std::string& sessionId);
    /// One marker row after the lower edge of each gap while the session waits for its computer.
    std::vector<RawChatMessage> withRelayGapMarkers(const std::string& sessionId,
                                                    std::vector<RawChatMessage> rows);

    // ---- Remote-call bodies from the engine's state (SyncCoordinatorCalls.cpp) ----

    /// The resume body over the session's record, crypto and decoded metadata. Strand only.
    std::string resumeRequestBody(const std::string& machineId, const std::string& sessionId,
                                  const SessionAgentModes& modes);

    // ---- Operations other files complete; stand-ins in SyncCoordinatorStandIns.cpp until they land ----

    platform::Async<void> runEvents();
    platform::Async<void> runConnectionStates();
    platform::Async<void> runMachineFreshness();
    void pollOpenSessions(Date now);
    platform::Async<void> flushOutboxes();
    platform::Async<void> flushQueuedMachineNames();
    void flushPendingPersists();
    platform::Async<void> flushRelayAcks();
    platform::Async<void> resumeActivity(bool forceReconnectIfStale, RefreshReason reason);
    // The session list (to be replaced by its own files).
    void restoreSessionRecordsFromDisk();
    void persistSessionRecordsNow(bool keyChange);
    platform::Async<void> syncSessionList();
    platform::Async<bool> loadMoreSessionsStep();
    void startPhoneAuthoredBackfillIfNeeded();
    void scheduleLazyMaintenance();
    void applyMachines(const std::vector<Machine>& machines, bool fromServer);

    // ---- Session list paging and records (SyncCoordinatorRecords.cpp) ----

    /// The debounce of `persistSessionRecordsSoon()`: a burst of changes gives one save.
    static constexpr std::chrono::seconds sessionRecordsSaveDelay{1};
    /// Saves 1 s after the last change. Strand only.
    void persistSessionRecordsSoon();

    // ---- Applying the session list (SyncCoordinatorApplySessions.cpp) ----

    /// The one door for relay session records; never suspends. `verifiedRepair` names the one session
    /// whose older record is taken because its key was proven right. Strand only.
    void applySessions(const std::vector<Session>& sessions,
                       const std::optional<std::string>& verifiedRepair);
    /// Forgets everything decoded for a session whose key changed under it. Strand only.
    void invalidateDecodedSession(const std::string& sessionId);
    /// Records skipped only because their computer was unknown, by session id, as they arrived.
    std::map<std::string, Session> heldForUnknownComputer;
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
    /// Set when a by-id batch ends, by its request id; callers of the same ids wait on it.
    std::map<domain::UUID, platform::OneShotEvent> byIDBatchDone;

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

    // ---- Operations of later files that applying sessions and machines calls; stand-ins in
    // SyncCoordinatorListStandIns.cpp until they land ----

    platform::Async<void> catchUp(std::string sessionId);
    void replayAwaitingSession(const std::string& sessionId);
    void flush(const std::string& sessionId);
    void rebuildApprovalsAndSessions();
    void resetRelayGapState(const std::set<std::string>& sessionIDs);
    void computerCameOnline(const std::string& machineId);
    /// Forgets every piece of per-session state and the session's persisted key, outbox and cursors
    /// (SyncCoordinatorRemoveSession.cpp).
    void removeSession(const std::string& sessionId);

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

    /// Strand only, as are the clear and the wipe; none of them publishes.
    LocalSyncCacheUsage localCacheUsage();
    /// Removes what can be fetched again, keeping every unsent message: the bytes freed.
    std::int64_t clearLocalCache();
    /// Forgets every local piece of the account: outbox, keys, timelines, cursors and the store's folder.
    void wipeLocalData();
    /// `resetRelayGapState` for every session that holds any gap state. Strand only.
    void resetAllRelayGapState();
    /// The same on the default store, without an engine (`messageBytes` is 0); its session keys are
    /// the keychain item the engine keeps them in, reached through `keychain`.
    static LocalSyncCacheUsage defaultLocalCacheUsage(KeychainAccess keychain = KeychainAccess::system());
    static std::int64_t clearDefaultLocalCache(KeychainAccess keychain = KeychainAccess::system());
    static void wipeDefaultLocalData(KeychainAccess keychain = KeychainAccess::system());
    // ---- Outbox: sends, retry and removal, holding, the flush loop, the batch post and the resume
    // call (SyncCoordinatorSend.cpp, SyncCoordinatorOutbox.cpp, SyncCoordinatorFlush.cpp,
    // SyncCoordinatorResume.cpp) ----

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
    void scheduleOutboxSaveRetry();
    platform::Async<void> runOutboxSaveRetry(std::chrono::nanoseconds delay);

    /// The flush loop of one session; only `flush` starts it. Strand only.
    platform::Async<void> flushNow(std::string sessionId, domain::UUID token);
    enum class FlushStep { nextPass, end };
    /// What one pass of a flush carries across its awaits.
    struct FlushAttempt {
        std::string sessionId;
        domain::UUID token;
        SessionCrypto crypto;
        std::set<std::string> batchIds;
        std::vector<OutgoingMessage> payload;
    };
    platform::Async<FlushStep> flushPass(std::string sessionId, domain::UUID token);
    platform::Async<FlushStep> flushDelivered(FlushAttempt attempt, SendMessagesResponse response);
    platform::Async<FlushStep> flushResumeFailed(FlushAttempt attempt, std::string machineId,
                                                 std::exception_ptr error);
    platform::Async<FlushStep> flushFailed(FlushAttempt attempt, std::exception_ptr error);
    /// The run holding `token` still owns the session's flush.
    bool ownsFlush(const std::string& sessionId, const domain::UUID& token);
    bool machineActive(const std::string& machineId);
    /// Sets the records' state, their rows' state, and publishes.
    void markOutbox(const std::string& sessionId, const std::set<std::string>& ids,
                    OutboxDeliveryState records, MessageDeliveryState rows);
    /// The next batch would hold only records of `failed` again (more than a batch waits).
    bool nextBatchRepeats(const std::string& sessionId, const std::set<std::string>& failed);
    struct VerifiedBatch {
        SessionCrypto crypto;
        std::vector<PersistedOutboxMessage> records;
    };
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
    /// Set while the outbox on disk is older than the one in memory.
    bool outboxSavePending = false;
    int outboxSaveFailures = 0;
    std::optional<Task> outboxSaveRetryTask;

private:
    platform::Async<void> startOnStrand();
    platform::Async<void> stopOnStrand();
    platform::Async<void> refreshOnStrand(RefreshReason reason);
    platform::Async<void> refreshPass();
    void recordRefreshFailure(const std::exception_ptr& error);
    platform::Async<void> pollLoop();
    void installNetworkHandler();
    Task spawn(std::function<platform::Async<void>()> body);
};

} // namespace zentrova::kit
