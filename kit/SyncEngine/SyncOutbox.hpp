#pragma once
// The sync engine's outbox: the queued messages of every session and their durable save, the one
// flush loop per session that posts them (its token, back-off and hold), and what the loop remembers
// of a session's sends. It lives on the engine's strand and changes only its own state; what it needs
// of the rest of the engine (keys, computers, timeline rows, the relay, catch-up) comes through
// SyncOutboxPort.

#include "domain/DomainID.hpp"
#include "kit/Models/SendMessagesResponse.hpp"
#include "kit/Models/SentMessageReceipt.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/PersistedOutboxMessage.hpp"
#include "kit/Sync/SpawnResult.hpp"
#include "kit/Sync/SyncDiskStoring.hpp"
#include "kit/Sync/TimelineMessage.hpp"
#include "kit/Wire/OutgoingMessage.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::kit {

/// What the outbox asks of the engine around it. Every call is made on the engine's strand.
class SyncOutboxPort {
public:
    using Date = std::chrono::system_clock::time_point;

    virtual ~SyncOutboxPort() = default;

    /// The engine's lifetime: a flush run or a save retry holds it while it runs, and a task's end
    /// that comes after the engine was let go does nothing.
    virtual std::weak_ptr<void> owner() = 0;
    /// The session's crypto, nothing while its key is not known.
    virtual std::optional<SessionCrypto> crypto(const std::string& sessionId) = 0;
    /// The session still encrypts with `crypto` (its key did not change under a send).
    virtual bool stillUses(const SessionCrypto& crypto, const std::string& sessionId) = 0;
    /// The session's key does not open, or the relay dropped the session: nothing of it can be sent.
    virtual bool unusable(const std::string& sessionId) = 0;
    virtual bool goneOnServer(const std::string& sessionId) = 0;
    /// The computer that mirrors the session's terminal; nothing for a session no computer mirrors.
    virtual std::optional<std::string> mirrorComputer(const std::string& sessionId) = 0;
    /// The session is a mirrored conversation, whether or not its computer is named.
    virtual bool mirrored(const std::string& sessionId) = 0;
    virtual bool machineActive(const std::string& machineId) = 0;
    /// Sets the delivery state of the session's open timeline rows of `localIds`.
    virtual void setTimelineState(const std::string& sessionId, const std::set<std::string>& localIds,
                                  MessageDeliveryState state,
                                  const std::map<std::string, SentMessageReceipt>& receipts) = 0;
    virtual void publish() = 0;
    /// Asks the computer to resume the session; throws what the engine's resume throws.
    virtual platform::Async<SpawnResult> resumeSession(std::string machineId, std::string sessionId) = 0;
    /// One post of a batch to the relay, without a deadline of its own.
    virtual platform::Async<SendMessagesResponse> post(std::string sessionId,
                                                       std::vector<OutgoingMessage> messages) = 0;
    /// After a delivery left the outbox: the session's catch-up and the recovery of the connection.
    /// `failedBefore` when the session's last post failed transiently. Never throws.
    virtual platform::Async<void> delivered(std::string sessionId, bool failedBefore, Date deliveredAt) = 0;
};

class SyncOutbox {
public:
    using Date = std::chrono::system_clock::time_point;
    using Task = platform::TaskHandle;
    using Change = std::function<void(PersistedOutboxMessage&)>;

    /// Everything must outlive the outbox; `makeUUID` is read at each flush start.
    struct Dependencies {
        SyncOutboxPort& port;
        const platform::Actor& strand;
        platform::Clock& clock;
        platform::Sleeper& sleeper;
        const std::function<domain::UUID()>& makeUUID;
    };

    explicit SyncOutbox(Dependencies dependencies);
    SyncOutbox(const SyncOutbox&) = delete;
    SyncOutbox& operator=(const SyncOutbox&) = delete;

    /// Adopts the outbox and the resent ids `disk` holds (normalised as a restart leaves them) and
    /// saves through it from now on. Called once, before anything else.
    void restore(std::shared_ptr<SyncDiskStoring> disk);

    // ---- Records and their saves ----

    const SyncDiskStoring::Outbox& records() const { return outbox; }
    /// The session's records; nullptr when it has no entry.
    const std::vector<PersistedOutboxMessage>* records(const std::string& sessionId) const;
    /// Applies `change` to the session's records listed in `ids` and saves the whole outbox; nothing
    /// for a session without an entry.
    void update(const std::string& sessionId, const std::set<std::string>& ids, const Change& change);
    /// Appends a send group to the session's records and saves; false (and nothing appended) when
    /// the save failed.
    bool append(const std::string& sessionId, std::vector<PersistedOutboxMessage> group);
    /// Saves `next` and adopts it; false (and nothing changed) when the save failed.
    bool adopt(SyncDiskStoring::Outbox next);
    /// Removes the session's delivered records and saves.
    void removeDelivered(const std::string& sessionId, const std::set<std::string>& delivered);
    /// Forgets the session's records, resent ids and send state; the caller saves.
    void forgetSession(const std::string& sessionId);
    /// Forgets every record, resent id and session's send state (the wipe of the local data).
    void clear();
    /// Saves the whole outbox; a failed save is remembered and tried again after a short back-off,
    /// at the next change and at `stop()`. True when the file now holds the outbox.
    bool persist();
    /// Writes the outbox again when its last save failed; true when nothing is left unsaved.
    bool retrySave();
    bool savePending() const { return outboxSavePending; }

    std::set<std::string> resentLocalIdSet(const std::string& sessionId) const;
    void recordResent(const std::string& sessionId, const std::vector<std::string>& localIds);

    // ---- Failing and requeueing records, with their rows ----

    void failUnusableSend(const std::string& sessionId, const std::set<std::string>& ids, bool unconfirmed,
                          std::optional<ComputerResumeIssue> resumeIssue);
    /// Sets the records' state, their rows' state, and publishes.
    void markOutbox(const std::string& sessionId, const std::set<std::string>& ids,
                    OutboxDeliveryState records, MessageDeliveryState rows);
    /// Queues again every failed record that did not fail for good.
    void requeueTransientFailures();

    // ---- Holds and flush runs ----

    void hold(const std::string& sessionId);
    /// Ends the hold and flushes the session when it was held.
    void release(const std::string& sessionId);
    /// Ends the hold and fails the session's unsent messages for good.
    void failHeld(const std::string& sessionId);
    /// Starts the session's flush loop unless it is held, has nothing sendable or runs already.
    void flush(const std::string& sessionId);
    void flushAll();
    /// The run holding `token` still owns the session's flush.
    bool ownsFlush(const std::string& sessionId, const domain::UUID& token) const;
    /// Cancels the session's run and releases the session at once.
    void cancelRun(const std::string& sessionId);
    /// Cancels the session's run; its end releases the session.
    void cancelRunTask(const std::string& sessionId);
    /// Cancels every running flush and its back-off; in-flight messages go back to the queue as
    /// resend candidates. Starts nothing.
    void restartAfterReconnect();
    /// Cancels every run and back-off, forgets the send state, queues in-flight records again and
    /// writes an outbox whose last save failed.
    void stop();
    /// Wakes the session's back-off; `dropBackoff` also forgets the sleeper.
    void wakeBackoff(const std::string& sessionId);
    void dropBackoff(const std::string& sessionId);

    // ---- What the loop remembers of a session's sends ----

    bool waitingForNetwork(const std::string& sessionId) const;
    std::vector<std::string> sessionsAwaitingKey() const;
    void stopAwaitingKey(const std::string& sessionId);
    std::optional<Date> lastPostDeliveredAt(const std::string& sessionId) const;

    // ---- One pass of a flush ----

    struct VerifiedBatch {
        SessionCrypto crypto;
        std::vector<PersistedOutboxMessage> records;
    };
    /// The next batch the session may post now, with the crypto it was checked against; nothing when
    /// nothing may be posted now.
    std::optional<VerifiedBatch> verifiedBatch(const std::string& sessionId);
    /// One post of a batch under the 15 s deadline; throws PeltoAPIError(network, timedOut) when the
    /// deadline passes first.
    platform::Async<SendMessagesResponse> sendWithTimeout(std::string sessionId,
                                                          std::vector<OutgoingMessage> messages);
    /// Waits `nanoseconds` unless the session's sleeper is cancelled first; never throws.
    platform::Async<void> sleepBackoff(std::string sessionId, std::uint64_t nanoseconds);
    /// The next batch would hold only records of `failed` again (more than a batch waits).
    bool nextBatchRepeats(const std::string& sessionId, const std::set<std::string>& failed) const;

private:
    friend class SyncCoordinatorTestPeer;

    enum class FlushStep { nextPass, end };
    /// What one pass of a flush carries across its awaits.
    struct FlushAttempt {
        std::string sessionId;
        domain::UUID token;
        SessionCrypto crypto;
        std::set<std::string> batchIds;
        std::vector<OutgoingMessage> payload;
    };

    void assertOnStrand() const;
    void releaseRun(const std::string& sessionId);
    void scheduleSaveRetry();
    platform::Async<void> runSaveRetry(std::chrono::nanoseconds delay);
    /// The flush loop of one session; only `flush` starts it.
    platform::Async<void> flushNow(std::string sessionId, domain::UUID token);
    platform::Async<FlushStep> flushPass(std::string sessionId, domain::UUID token);
    /// After a pass's await: how the pass ends when another run took the session's flush or the
    /// session changed its key or left the relay; nothing to go on.
    std::optional<FlushStep> flushInterrupted(const FlushAttempt& attempt) const;
    platform::Async<FlushStep> flushDelivered(FlushAttempt attempt, SendMessagesResponse response);
    platform::Async<FlushStep> flushResumeFailed(FlushAttempt attempt, std::string machineId,
                                                 std::exception_ptr error);
    platform::Async<FlushStep> flushFailed(FlushAttempt attempt, std::exception_ptr error);

    SyncOutboxPort& port;
    const platform::Actor& actor;
    platform::Clock& clock;
    platform::Sleeper& sleeper;
    const std::function<domain::UUID()>& makeUUID;
    std::shared_ptr<SyncDiskStoring> disk;

    SyncDiskStoring::Outbox outbox;
    std::map<std::string, std::vector<std::string>> resentLocalIds;
    std::set<std::string> heldOutboxes;
    std::set<std::string> flushLocks;
    std::map<std::string, Task> flushTasks;
    std::map<std::string, domain::UUID> flushGeneration;
    std::map<std::string, Task> backoffSleepers;
    std::set<std::string> waitingForNetworkSessions;
    std::set<std::string> awaitingOutboxKey;
    std::set<std::string> sawTransientSendFailure;
    std::map<std::string, int> connectionFailureStreak;
    std::map<std::string, Date> lastPostDelivered;
    /// Set while the outbox on disk is older than the one in memory.
    bool outboxSavePending = false;
    int outboxSaveFailures = 0;
    std::optional<Task> outboxSaveRetryTask;
    /// Set only by the test peer (nanoseconds).
    std::optional<std::uint64_t> sendTimeoutOverride;
    std::optional<std::uint64_t> backoffOverride;
};

} // namespace zentrova::kit
