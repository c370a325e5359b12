#pragma once
// The computer's end of the phone-to-terminal channel: one actor whose loop polls the phone's sealed
// inject inboxes ("terminal.in." + session) on the relay, answers every request exactly once through
// the injector (also across restarts, by the handled store), and publishes acks and a status document
// per session, the machine's capability document and the data keys of direct sessions. A pass runs
// one session job per inbox entry, at most four at once, beside two side jobs (bridge keys, screen
// watchers); all are child tasks of the loop on the actor's strand and interleave only at their waits.
// The loop pauses 1 s after a pass in which the phone watched a session, else 5 s; a change of an
// inbox that the relay announces on the realtime connection ends the pause at once (a change during a
// pass starts the next one right after it).
//
// Files in the state directory: "inject-handled.json", "inject-in-flight.json", "terminal-notes.json"
// (and its quarantined copies), "direct-sessions.json"; the Claude Code mirror's state file is read
// from there too. A request is recorded in flight before anything is typed for it and leaves that
// record once its outcome is marked handled; a request found in flight after a restart is never typed
// again (the terminal is read to tell whether it arrived). A state file that cannot be written is
// logged once and shown by `lastError` until a write of it succeeds.

#include "app/Inject/Handoff/HandoffPeltoCommand.hpp"
#include "app/Inject/Injector/TerminalInjectOutcome.hpp"
#include "app/Inject/Service/StateFileWrites.hpp"
#include "app/Inject/Service/TerminalAttachmentInbox.hpp"
#include "app/Inject/Service/TerminalBridgeEntry.hpp"
#include "app/Inject/Service/TerminalBridgeStore.hpp"
#include "app/Inject/Service/TerminalInjectHandledStore.hpp"
#include "app/Inject/Service/TerminalInjectInFlightStore.hpp"
#include "app/Inject/Service/TerminalInjectServiceHandoff.hpp"
#include "app/Inject/Service/TerminalInjectServiceInjector.hpp"
#include "app/Inject/Service/TerminalNoteStore.hpp"
#include "app/Push/MirrorPushLimiter.hpp"
#include "app/Sessions/PinnedProcess.hpp"
#include "app/Sessions/TerminalAgent.hpp"
#include "app/Sessions/TerminalInjectTarget.hpp"
#include "app/Sessions/TerminalObservation.hpp"
#include "app/Sessions/UsageAccountContext.hpp"
#include "kit/Diagnostics/TerminalTimingStats.hpp"
#include "kit/Files/TerminalFileStamp.hpp"
#include "kit/Files/TerminalInjectAttachment.hpp"
#include "kit/Inject/TerminalInjectAck.hpp"
#include "kit/Inject/TerminalInjectRequest.hpp"
#include "kit/Inject/TerminalInjectStatus.hpp"
#include "kit/KeyValue/KeyValueEntry.hpp"
#include "kit/TerminalScreen/TerminalScreenSnapshot.hpp"
#include "platform/Log.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Runtime.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::platform {
class AsyncGate;
class Clock;
class ProcessListing;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::kit {
class PeltoRealtime;
class UsageKeyValueTransport;
class TerminalAttachmentTransport;
class PeltoDiagnostics;
struct DataKeySessionEncryptor;
} // namespace zentrova::kit

namespace zentrova::app {

class ClaudeSessionRegistryReading;
class MirrorPushSending;
class TerminalBridgeScanning;
class TickCallTimings;

class TerminalInjectService final : public platform::Actor,
                                    public std::enable_shared_from_this<TerminalInjectService> {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using Transport = std::shared_ptr<const kit::UsageKeyValueTransport>;
    using AttachmentTransport = std::shared_ptr<const kit::TerminalAttachmentTransport>;
    using Encryptor = std::shared_ptr<const kit::DataKeySessionEncryptor>;

    static constexpr int listLimit = 100;
    static constexpr int gapFillLimit = 40;
    static constexpr int maxSessionJobs = 4;
    static constexpr std::size_t handledPruneThreshold = 500;
    static constexpr std::chrono::hours unwatchedPrune{24};
    static constexpr std::size_t ackListHead = 10;
    static constexpr std::chrono::seconds unchangedStatusGap{5};
    static constexpr int maxPublishAttempts = 3;
    static constexpr std::chrono::seconds capabilityGap{60};
    static constexpr std::chrono::seconds bridgeScanGap{5};
    static constexpr std::chrono::minutes bridgeConfirmGap{10};
    static constexpr std::chrono::hours bridgeStale{48};
    static constexpr std::chrono::hours bridgeKeyRepublish{6};
    static constexpr std::size_t bridgeKeysPerPass = 8;
    static constexpr int bridgeKeysInFlight = 4;
    static constexpr std::chrono::seconds handoffWatchLimit{60};
    static constexpr int snapshotLines = 80;
    static constexpr int reopenStartupAttempts = 60;

    /// The relay session's record in a pass's session map.
    struct SessionEntry {
        std::string claudeId;
        std::string path;
        std::string keyId;
        TerminalAgent agent;
        std::optional<PinnedProcess> pinned;
    };
    using SessionMap = std::map<std::string, SessionEntry>;

    /// A running handoff of one session.
    struct ActiveHandoff {
        std::vector<std::string> requestIds;
        std::optional<TerminalInjectServiceHandoff::Phase> phase;
    };

    /// The last status written (or restored) per session, with its entry version.
    struct Published {
        kit::TerminalInjectStatus status;
        std::int64_t version = -1;
        WallTime at;
    };

    /// What attachment and file work of one session pass needs.
    struct AttachmentContext {
        UsageAccountContext context;
        std::string sessionId;
        Encryptor encryptor;
        AttachmentTransport attachmentTransport;
    };

    struct HandedOff {
        std::string claudeId;
        std::string keyId;
        std::string path;
        std::string newSessionId;
    };

    /// Waits for the relay's next announcement of changed key-value entries and answers their keys;
    /// nothing when the connection that carries them is gone or there is none (asked again after 5 s).
    using KeyChanges = std::function<platform::Async<std::optional<std::vector<std::string>>>()>;
    /// The key changes of the account's realtime client, asked afresh from `client` whenever its
    /// stream ends (a new account token, a disconnect); `client` answers null without an account.
    static KeyChanges
    realtimeKeyChanges(std::function<platform::Async<std::shared_ptr<kit::PeltoRealtime>>()> client);

    struct Configuration {
        std::shared_ptr<TerminalInjectServiceInjector> injector;
        std::function<Transport(const UsageAccountContext&)> transportFactory;
        std::function<std::optional<UsageAccountContext>()> context;
        std::function<bool()> enabled;
        std::filesystem::path stateDirectory;
        /// Required: the application's clock (a test's own); wall time is the service's `now`,
        /// monotonic time measures passes. Must outlive the service.
        const platform::Clock* clock = nullptr;
        /// Required: the pause between passes. Held by the service's loops as well, which may end
        /// a moment after the service.
        std::shared_ptr<platform::Sleeper> sleeper;
        /// Required: the clock a file upload's deadline runs on (the boot-time clock in the application,
        /// which counts the computer's sleep); its retries pause on `sleeper`.
        std::shared_ptr<const platform::Clock> transferClock;
        std::function<AttachmentTransport(const UsageAccountContext&)> attachmentTransport;
        TerminalAttachmentInbox attachmentInbox;
        std::function<std::optional<HandoffPeltoCommand>()> handoffCommand;
        /// Makes the handoff of one session for a command. When absent: the terminal hosts' handoff
        /// over the application's injector (TerminalInjectServiceInjectorAdapter); for any other
        /// injector every handoff is refused "no-runtime".
        std::function<std::shared_ptr<TerminalInjectServiceHandoff>(const HandoffPeltoCommand&)> handoff;
        std::function<platform::Async<void>(std::string)> onHandedOff;
        /// The system scanner (over the application injector's registry) when null.
        std::shared_ptr<TerminalBridgeScanning> bridgeScanner;
        std::shared_ptr<const MirrorPushSending> choicePush;
        std::function<platform::Async<std::set<std::string>>()> daemonOwned;
        /// Used by the default scanner only, when the handoff command names no daemon state file.
        std::function<std::optional<std::filesystem::path>()> daemonStateFile;
        /// The process table the default scanner and hand-off read (the application's shared reading
        /// of it); required unless both are given.
        std::shared_ptr<const platform::ProcessListing> processes;
        /// Required: the diagnostics ring of slow passes (the relay client's process-wide one).
        kit::PeltoDiagnostics* diagnostics = nullptr;
        /// Required: the executor the strand is made on (the application's pool, or a test's own).
        std::optional<platform::Executor> executor;
        /// Key-value changes the relay announces (`realtimeKeyChanges` over the application's realtime
        /// client); a change of an inbox starts a pass at once. When absent the loop only polls.
        KeyChanges keyChanges;
        /// Told, on the strand, each time the state file problem that `writeProblem` shows changes:
        /// the first file that could not be written, or nothing once every file was written again.
        /// Must not block.
        std::function<void(const std::optional<StateFileWriteProblem>&)> onWriteProblem;
    };

    /// Loads the bridge table and the handled store; starts nothing and makes no relay call.
    /// Throws `std::invalid_argument` without an executor, clock, sleeper, transfer clock or
    /// diagnostics ring, or without a process listing for a default it builds.
    explicit TerminalInjectService(Configuration configuration);
    ~TerminalInjectService() override;

    /// Cancels a running loop and starts a new one; its first pass runs at once.
    void start();
    /// Cancels the loop; the state stays for a later start.
    void stop();
    /// A session's inbox changed: ends the loop's pause now, or, during a pass, lets the next pass
    /// follow it at once. Callable from any thread.
    void inboxChanged();
    /// One timed pass.
    platform::Async<void> tick();
    /// Publishes the capability document now (the controller calls it when the switch changes).
    platform::Async<void> publishCapability(bool enabled);

    /// Thread-safe readers. `lastError` is the last pass's failure, else a state file that could not
    /// be written (`writeProblem`).
    std::optional<std::string> lastError() const;
    std::optional<std::string> writeProblem() const;
    std::int64_t lastTickMilliseconds() const { return lastTickMilliseconds_.load(); }
    std::optional<std::string> noteStoreProblem() const;

    static const platform::Logger& log();
    /// The ack list cap: the 10 newest plus every older ack that carries a replaced draft.
    static std::vector<kit::TerminalInjectAck> capped(const std::vector<kit::TerminalInjectAck>& acks);
    /// The observation that re-publishes a status as it stands.
    static TerminalObservation observation(const std::optional<kit::TerminalInjectStatus>& status);
    /// Whether two documents differ for the phone (`v`, `updatedAt` and the handoff's request id and
    /// time are not compared).
    static bool unchanged(const kit::TerminalInjectStatus& a, const kit::TerminalInjectStatus& b);
    /// The agent of a bridge entry's agent id: a known agent, else read-only, else Claude Code.
    static TerminalAgent resolveAgent(const std::string& agentId);

    /// Inspection for tests, on the strand.
    struct Snapshot {
        std::map<std::string, WallTime> handled;
        std::map<std::string, kit::TerminalInjectAck> handledAcks;
        std::map<std::string, std::vector<kit::TerminalInjectAck>> acks;
        std::set<std::string> heldPublished;
        std::map<std::string, TerminalInjectInFlightStore::Entry> inFlight;
        std::set<std::string> dirty;
        std::map<std::string, WallTime> lastWatchAt;
        std::map<std::string, Published> published;
        std::map<std::string, TerminalBridgeEntry> bridge;
        std::map<std::string, PinnedProcess> bridgePins;
        std::set<std::string> daemonOwnedPushes;
        std::map<std::string, WallTime> bridgeKeyPublishedAt;
        std::map<std::string, std::string> sessionKeyIds;
        std::map<std::string, ActiveHandoff> handoffs;
        std::map<std::string, HandedOff> handedOff;
        std::map<std::string, kit::TerminalScreenSnapshot> snapshots;
        std::map<std::string, kit::TerminalFileStamp> fileStamps;
        std::map<std::string, std::string> announcedChoice;
        std::map<std::string, int> approvalSeen;
        std::set<std::string> approvalAnnounced;
        bool lastWatched = false;
    };
    platform::Async<Snapshot> snapshot();
    /// Runs `body` on the strand with the service (tests set up state through the operations below).
    platform::Async<void> onStrand(std::function<void(TerminalInjectService&)> body);
    platform::Async<void> onStrandAsync(std::function<platform::Async<void>(TerminalInjectService&)> body);

    // The operations of a pass, public so that tests drive each alone; all run on the strand.
    platform::Async<bool> processSession(kit::KeyValueEntry entry, const SessionMap& sessions,
                                         UsageAccountContext context, platform::Bytes seed,
                                         Transport transport, AttachmentTransport attachmentTransport,
                                         WallTime reference);
    platform::Async<void> refreshBridge(UsageAccountContext context, platform::Bytes seed,
                                        Transport transport);
    platform::Async<void> publishBridgeKeys(UsageAccountContext context, platform::Bytes seed,
                                            Transport transport);
    std::vector<std::string> dueBridgeKeys() const;
    platform::Async<void> watchChoices();
    platform::Async<void> watchScreenApprovals();
    void pruneUnwatchedSessions(WallTime reference);
    SessionMap sessionMap(const UsageAccountContext& context);
    std::chrono::milliseconds nextDelay() const {
        return lastWatched_ ? std::chrono::seconds(1) : std::chrono::seconds(5);
    }

    void append(kit::TerminalInjectAck ack, const std::string& sessionId);
    bool appendHeld(const std::string& requestId, const std::string& reason, const std::string& sessionId);
    bool hasFinalAck(const std::string& requestId, const std::string& sessionId) const;
    void markHandled(const std::string& requestId);

    platform::Async<void> publish(std::string sessionId, TerminalObservation observation, Transport transport,
                                  Encryptor encryptor, bool force,
                                  std::optional<std::vector<kit::TerminalFileStamp>> files);
    /// False when the stored document could not be read: what it holds is then unknown.
    platform::Async<bool> loadPublishedIfNeeded(std::string sessionId, Transport transport,
                                                Encryptor encryptor);
    platform::Async<void> publishAckNow(std::string sessionId, bool typed, Transport transport,
                                        Encryptor encryptor);
    kit::TerminalInjectStatus
    makeStatus(const std::string& sessionId, const TerminalObservation& observation,
               const std::optional<std::vector<kit::TerminalFileStamp>>& files) const;

    bool noteStoreHasRoom(const std::string& sessionId);
    const TerminalNoteStore& noteStore();

    void handleHandoffRequest(const kit::TerminalInjectRequest& request, const std::string& sessionId,
                              const TerminalInjectTarget& target);
    bool shouldStopWaiting(const std::string& sessionId) const;
    void setHandoffPhase(const std::string& sessionId,
                         std::optional<TerminalInjectServiceHandoff::Phase> phase);
    platform::Async<void> finishHandoff(std::string sessionId, TerminalInjectTarget target,
                                        TerminalInjectServiceHandoff::Result result);

    platform::Async<TerminalInjectOutcome>
    sendWithAttachments(kit::TerminalInjectRequest request, std::vector<kit::TerminalInjectAttachment> files,
                        TerminalInjectTarget target, AttachmentContext context, bool noteRoom);
    platform::Async<kit::TerminalInjectAck>
    handleFileRequest(kit::TerminalInjectRequest request, std::string root, AttachmentContext attachments);
    std::optional<std::vector<kit::TerminalFileStamp>>
    watchedStamps(const std::string& sessionId, const std::string& root,
                  const std::optional<std::vector<std::string>>& paths);

    WallTime now() const;
    std::int64_t nowMs() const;

private:
    struct LoopWake;

    /// Everything the service keeps about one relay session. A record is made on first use and goes
    /// when nothing of it is left; code that suspends looks its record up again afterwards, since the
    /// record may be gone by then.
    struct SessionState {
        // What the phone is told.
        std::optional<WallTime> lastWatchAt;
        /// Newest first, capped.
        std::vector<kit::TerminalInjectAck> acks;
        /// The acks changed since the last status publish.
        bool dirty = false;
        std::optional<Published> published;
        /// One publication of the session at a time, in call order.
        std::shared_ptr<platform::AsyncGate> publishTail;
        std::optional<kit::TerminalScreenSnapshot> snapshot;
        bool reopening = false;
        /// By path as the phone wrote it.
        std::map<std::string, kit::TerminalFileStamp> fileStamps;
        // Handoffs.
        std::optional<ActiveHandoff> handoff;
        std::optional<HandedOff> handedOff;
        /// The key id of the last session map.
        std::optional<std::string> keyId;
        // Direct sessions.
        std::optional<TerminalBridgeEntry> bridge;
        std::optional<PinnedProcess> pin;
        bool daemonOwnedPush = false;
        std::optional<WallTime> bridgeKeyPublishedAt;
        std::optional<std::string> announcedChoice;
        int approvalSeen = 0;
        bool approvalAnnounced = false;

        bool empty() const;
    };
    /// The session's record, made when missing.
    SessionState& record(const std::string& sessionId);
    /// The session's record, when there is one.
    const SessionState* findRecord(const std::string& sessionId) const;
    SessionState* findRecord(const std::string& sessionId);
    bool handoffRunning(const std::string& sessionId) const;
    bool isDirty(const std::string& sessionId) const;
    bool isPublished(const std::string& sessionId) const;
    /// The bridge table as the store keeps it.
    std::map<std::string, TerminalBridgeEntry> bridgeTable() const;
    void eraseIfEmpty(const std::string& sessionId);

    platform::Async<void> publishCapabilityOnStrand(bool enabled);

    platform::Async<void> tickBody(std::shared_ptr<TickCallTimings> timings);
    platform::Async<void> passWork(UsageAccountContext context, platform::Bytes seed, Transport transport,
                                   AttachmentTransport attachmentTransport, std::shared_ptr<bool> active);
    platform::Async<void> sideWatchers();
    /// Runs `count` copies of `worker` (at most four) side by side on the strand until all ended;
    /// each takes its next item from state the copies share.
    static platform::Async<void> fanOut(std::size_t count, std::function<platform::Async<void>()> worker);
    platform::Async<void> sessionWorker(std::shared_ptr<std::vector<kit::KeyValueEntry>> entries,
                                        std::shared_ptr<std::size_t> next,
                                        std::shared_ptr<const SessionMap> sessions,
                                        UsageAccountContext context, platform::Bytes seed,
                                        Transport transport, AttachmentTransport attachmentTransport,
                                        WallTime reference, std::shared_ptr<bool> active);
    platform::Async<void> bridgeKeyWorker(std::shared_ptr<std::vector<std::string>> ids,
                                          std::shared_ptr<std::size_t> next, UsageAccountContext context,
                                          platform::Bytes seed, Transport transport);
    platform::Async<bool> publishBridgeKey(std::string sessionId, const UsageAccountContext& context,
                                           const platform::Bytes& seed, const Transport& transport);
    /// Takes in a stored status document of the session: its record, and its acks behind the ones
    /// already recorded (held ones as published), with their kept drafts.
    void adoptStored(const std::string& sessionId, const kit::KeyValueEntry& entry,
                     const Encryptor& encryptor);
    platform::Async<void> publishNow(std::string sessionId, TerminalObservation observation,
                                     Transport transport, Encryptor encryptor, bool force,
                                     std::optional<std::vector<kit::TerminalFileStamp>> files);
    /// Records the request as in flight before anything is typed; false when the record could not be
    /// written (then nothing may be typed for it).
    bool recordInFlight(const std::string& requestId, const std::string& sessionId);
    void clearInFlight(const std::string& requestId);
    /// The answer for a request a run before this one was typing when it stopped: what the terminal
    /// shows of it, never a second typing.
    platform::Async<TerminalInjectOutcome> recoverInFlight(kit::TerminalInjectRequest request,
                                                           TerminalInjectTarget target);
    void noteStateWrite(const std::filesystem::path& file, const std::optional<std::string>& error);
    platform::Async<bool> deliver(const kit::TerminalInjectRequest& request, const std::string& sessionId,
                                  const SessionEntry& session, const TerminalInjectTarget& target,
                                  const AttachmentContext& attachments, const Transport& transport,
                                  const Encryptor& encryptor);
    std::optional<std::string> mirrorStateBytes(const UsageAccountContext& context) const;
    std::shared_ptr<TerminalBridgeScanning>
    defaultScanner(std::shared_ptr<ClaudeSessionRegistryReading> registry,
                   std::shared_ptr<const platform::ProcessListing> processes);
    void setLastError(std::optional<std::string> text);

    std::shared_ptr<TerminalInjectServiceInjector> injector_;
    std::function<Transport(const UsageAccountContext&)> transportFactory_;
    std::function<std::optional<UsageAccountContext>()> contextProvider_;
    std::function<bool()> enabledProvider_;
    std::filesystem::path stateDirectory_;
    std::function<void(const std::optional<StateFileWriteProblem>&)> onWriteProblem_;
    TerminalInjectHandledStore handledStore_;
    TerminalInjectInFlightStore inFlightStore_;
    const platform::Clock* clock_;
    std::shared_ptr<platform::Sleeper> sleeper_;
    std::shared_ptr<const platform::Clock> transferClock_;
    std::function<AttachmentTransport(const UsageAccountContext&)> attachmentTransportFactory_;
    TerminalAttachmentInbox attachmentInbox_;
    std::function<std::optional<HandoffPeltoCommand>()> handoffCommandProvider_;
    std::function<std::shared_ptr<TerminalInjectServiceHandoff>(const HandoffPeltoCommand&)> handoffFactory_;
    std::function<platform::Async<void>(std::string)> onHandedOff_;
    std::shared_ptr<const MirrorPushSending> choicePush_;
    std::function<platform::Async<std::set<std::string>>()> daemonOwned_;
    std::function<std::optional<std::filesystem::path>()> daemonStateFile_;
    kit::PeltoDiagnostics* diagnostics_;
    std::shared_ptr<MirrorPushLimiter> choiceLimiter_;
    std::shared_ptr<TerminalBridgeScanning> bridgeScanner_;
    TerminalBridgeStore bridgeStore_;
    WallTime lastBridgeScan_ = WallTime::min();
    /// Per relay session id.
    std::map<std::string, SessionState> sessions_;
    std::set<std::string> cancelledHandoffs_;
    platform::TaskHandle loop_;
    platform::TaskHandle changesListener_;
    KeyChanges keyChanges_;
    std::shared_ptr<LoopWake> wake_;
    std::map<std::string, WallTime> handled_;
    std::map<std::string, kit::TerminalInjectAck> handledAcks_;
    std::map<std::string, TerminalInjectInFlightStore::Entry> inFlight_;
    bool lastWatched_ = false;
    WallTime passReference_;
    struct PublishedCapability {
        std::string identity;
        bool enabled = false;
        WallTime at;
    };
    std::optional<PublishedCapability> publishedCapability_;
    kit::TerminalTimingStats timingStats_;
    std::atomic<std::int64_t> lastTickMilliseconds_{0};
    /// The type of the last pass's failure, empty after a pass that ended well; strand only.
    std::string lastTickFailure_;
    std::set<std::string> heldPublished_;
    std::optional<TerminalNoteStore> noteStore_;
    mutable std::mutex readable_;
    std::optional<std::string> lastError_;
    std::optional<std::string> noteStoreProblem_;
    /// File name → a state file whose last write failed.
    std::map<std::string, StateFileWriteProblem> writeProblems_;
};

} // namespace zentrova::app
