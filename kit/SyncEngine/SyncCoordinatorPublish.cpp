// The read side of the engine's published state (the snapshot with each session's outbox state, the
// retained sends, the counters, the resent ids), the delivery states of the user's own timeline
// rows, the requeue of passing failures, and the publication spaced 0.2 s apart.

#include "kit/SyncEngine/SyncCoordinator.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

// Outbox records become the state that observers see. For each session headRecord picks one record
// and putOutboxStateInto turns it into a status, either in the copy that currentSnapshot returns
// or in the engine's own snapshot, which publishNow hands to the sinks. Calls to publish are
// spaced by publishTask and the monotonic time of the last publication. Timeline rows are separate
// state: setTimelineState changes them in openTimelines and leaves publishing to its caller.
bool isAttachmentRecord(const PersistedOutboxMessage& message) {
    return message.isAttachment.value_or(false);
}

/// The record whose state stands for the session: the first unconfirmed one, else the first failed
/// one, else the last one; attachments never stand for a session.
const PersistedOutboxMessage* headRecord(const std::vector<PersistedOutboxMessage>& records) {
    const PersistedOutboxMessage* firstFailed = nullptr;
    const PersistedOutboxMessage* last = nullptr;
    for (const auto& record : records) {
        if (isAttachmentRecord(record))
            continue;
        // Returns at once, wherever the record stands, while a failed one is only remembered
        // because an unconfirmed one may still follow. Queued, failed, queued gives the failed
        // record; with an unconfirmed one at the end, that one wins.
        if (record.review == PersistedOutboxMessage::Review::unconfirmed)
            return &record;
        if (firstFailed == nullptr && record.deliveryState == OutboxDeliveryState::failed)
            firstFailed = &record;
        last = &record;
    }
    return firstFailed ? firstFailed : last;
}

/// Sets the outbox state of every session with a standing record, as computed now, on `target`.
void putOutboxStateInto(SyncCoordinator& engine, SyncDiskStoring& disk, const SyncDiskStoring::Outbox& outbox,
                        const std::map<std::string, Machine>& machineRecords, SyncSnapshot& target) {
    target.outboxUnavailable = disk.outboxUnavailable();
    for (const auto& [sessionId, records] : outbox) {
        const auto* head = headRecord(records);
        // A session whose records are all attachments has no head and gets no status.
        if (head == nullptr)
            continue;
        LocalOutboxStatus::State state = LocalOutboxStatus::State::queued;
        if (head->deliveryState == OutboxDeliveryState::sending) {
            state = LocalOutboxStatus::State::sending;
        } else if (head->deliveryState == OutboxDeliveryState::failed) {
            // Both cases are failed deliveries; the review mark alone tells a send with an unknown
            // outcome from one that failed.
            state = head->review == PersistedOutboxMessage::Review::unconfirmed
                        ? LocalOutboxStatus::State::unconfirmed
                        : LocalOutboxStatus::State::failed;
        } else {
            // A computer named by the record itself goes before the one the mirrored session
            // belongs to. If neither exists, the send is simply queued. A computer that is unknown
            // or inactive makes the session wait for it.
            auto machineId = head->resumeMachineID ? head->resumeMachineID : engine.mirrorComputer(sessionId);
            if (machineId) {
                auto machine = machineRecords.find(*machineId);
                if (machine == machineRecords.end() || !machine->second.active)
                    state = LocalOutboxStatus::State::waitingForComputer;
            }
        }
        target.localOutbox.insert_or_assign(sessionId, LocalOutboxStatus{state, head->createdAt});
    }
}

} // namespace

SyncSnapshot SyncCoordinator::currentSnapshot() {
    assertOnStrand();
    // The outbox state is computed into a copy, so a caller sees the sends as they stand now, even
    // between two publications, and the stored snapshot is not touched.
    SyncSnapshot copy = snapshot;
    putOutboxStateInto(*this, *disk, sends.records(), machineRecords, copy);
    return copy;
}

std::vector<RetainedSend> SyncCoordinator::retainedSends(const std::string& sessionId) {
    assertOnStrand();
    const auto* found = sends.records(sessionId);
    if (found == nullptr)
        return {};
    const auto& records = *found;
    // Without a reviewed record there is nothing to list, which spares the grouping and the trial
    // decryption.
    if (std::none_of(records.begin(), records.end(),
                     [](const auto& record) { return record.review.has_value(); }))
        return {};
    // Groups a text with its attachments. The lookup by localId below needs the group id of a send
    // to be the local id of its text record. The pointers refer to the outbox's own records and
    // are used only within this call.
    std::map<std::string, std::vector<const PersistedOutboxMessage*>> groups;
    for (const auto& record : records)
        groups[record.sendGroup()].push_back(&record);
    std::optional<SessionCrypto> sessionCrypto;
    // With an unreadable key sessionCrypto stays empty, which later rules out a retry.
    if (!unreadableKeys.contains(sessionId))
        sessionCrypto = crypto(sessionId);
    std::vector<RetainedSend> out;
    for (const auto& record : records) {
        if (isAttachmentRecord(record) || !record.review)
            continue;
        const auto& group = groups[record.localId];
        std::vector<std::string> names;
        for (const auto* member : group)
            if (isAttachmentRecord(*member))
                names.push_back(member->plaintext);
        // Listed as unconfirmed, with no retry offered and no resume issue, and therefore without
        // trying the key.
        if (*record.review == PersistedOutboxMessage::Review::unconfirmed) {
            out.emplace_back(record.localId, record.plaintext, std::move(names), true, false, std::nullopt);
            continue;
        }
        // A retry needs a session still on the server and a key that opens every stored part of
        // the send. One part that fails rules out the whole send, since text and attachments
        // belong together.
        bool canRetry = !goneOnServerSessionIDs.contains(sessionId) && sessionCrypto.has_value();
        for (const auto* member : group) {
            if (!canRetry)
                break;
            auto sealed = SessionCrypto::decodeBase64(member->encryptedContent);
            try {
                // The decrypted content is dropped; the comma makes the result true unless decrypt
                // throws. Content that is not valid base64 leaves sealed empty and gives false.
                canRetry = sealed && (sessionCrypto->encryptor()->decrypt(*sealed), true);
            } catch (...) {
                canRetry = false;
            }
        }
        out.emplace_back(record.localId, record.plaintext, std::move(names), false, canRetry,
                         record.resumeIssue);
    }
    return out;
}

// Counts records, attachments included. A message with two attachments is 3 here but 1 in
// totalPendingOutboxCount, which counts send groups.
std::size_t SyncCoordinator::pendingOutboxCount(const std::string& sessionId) {
    assertOnStrand();
    const auto* found = sends.records(sessionId);
    return found == nullptr ? 0 : found->size();
}

std::size_t SyncCoordinator::totalPendingOutboxCount() {
    assertOnStrand();
    std::size_t total = 0;
    for (const auto& [sessionId, records] : sends.records()) {
        std::set<std::string> groups;
        for (const auto& record : records)
            groups.insert(record.sendGroup());
        total += groups.size();
    }
    return total;
}

std::size_t SyncCoordinator::relayGapCount(const std::string& sessionId) {
    assertOnStrand();
    return holes.count(sessionId);
}

std::set<std::string> SyncCoordinator::resentLocalIdSet(const std::string& sessionId) {
    assertOnStrand();
    return sends.resentLocalIdSet(sessionId);
}

void SyncCoordinator::recordResent(const std::string& sessionId, const std::vector<std::string>& localIds) {
    assertOnStrand();
    sends.recordResent(sessionId, localIds);
}

// Does nothing for a session without an open timeline. Rows without a local id, or with one
// outside the given set, stay as they are.
void SyncCoordinator::setTimelineState(const std::string& sessionId, const std::set<std::string>& localIds,
                                       MessageDeliveryState state,
                                       const std::map<std::string, SentMessageReceipt>& receipts) {
    assertOnStrand();
    auto found = openTimelines.find(sessionId);
    if (found == openTimelines.end())
        return;
    // The changes are made on a copy that replaces the stored rows in one step at the end.
    auto rows = found->second;
    const bool delivered = state == MessageDeliveryState::delivered;
    for (auto& row : rows) {
        if (!row.localId || localIds.empty() || !localIds.contains(*row.localId))
            continue;
        // Delivered is final: a late failure or sending state cannot take it back.
        if (row.deliveryState == MessageDeliveryState::delivered)
            continue;
        auto receipt = receipts.find(*row.localId);
        // A row still at the outbox's placeholder position takes its id, number and time from the
        // receipt and keeps its own text, role and local id. It stays at its place in the vector
        // although its number changes. A row that already has a real number only gets the new
        // state.
        if (receipt != receipts.end() && row.seq == TimelineMessage::outboxSeq) {
            TimelineMessage replaced;
            replaced.id = receipt->second.id;
            replaced.seq = receipt->second.seq;
            replaced.createdAt = receipt->second.createdAt;
            replaced.localId = row.localId;
            replaced.role = row.role;
            replaced.text = row.text;
            replaced.isEncryptedPlaceholder = false;
            replaced.deliveryState = state;
            replaced.isTurnEnd = false;
            replaced.isReceiptOnly = delivered;
            replaced.bodyFingerprint = 0;
            row = std::move(replaced);
        } else {
            row.deliveryState = state;
            row.isReceiptOnly = row.isReceiptOnly || delivered;
        }
    }
    found->second = std::move(rows);
}

void SyncCoordinator::requeueTransientFailures() {
    assertOnStrand();
    sends.requeueTransientFailures();
}

// Publishes at once the first time or when the interval has passed, and otherwise plans a single
// publication. With 0.2 s spacing, a call 0.05 s after the last one waits 0.15 s, and further
// calls until then return at once, because the planned one reads the state when it runs.
void SyncCoordinator::publish() {
    assertOnStrand();
    if (publishTask)
        return;
    if (!lastPublishMonotonic) {
        publishNow();
        return;
    }
    if (clock.monotonicNow() - *lastPublishMonotonic >= publishInterval) {
        publishNow();
        return;
    }
    // The clock is read again here and may have passed the interval since the check above, so the
    // delay is held at zero or more.
    const auto delay = std::max(std::chrono::nanoseconds::zero(),
                                std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    publishInterval - (clock.monotonicNow() - *lastPublishMonotonic)));
    // The pending publication holds the engine weakly: an engine let go meanwhile publishes no more.
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    publishTask =
        platform::Runtime::spawn(strand(), [weak, delay, wait = &sleeper]() -> platform::Async<void> {
            co_await wait->sleepUnlessCancelled(delay);
            auto engine = weak.lock();
            if (!engine)
                co_return;
            // Cleared before publishing; otherwise a publish call made while the sinks are served
            // would be taken as already planned and its change would wait for some later call.
            engine->publishTask.reset();
            engine->publishNow();
        });
}

void SyncCoordinator::publishNow() {
    assertOnStrand();
    // The wall-clock time is kept next to the monotonic one, but only the monotonic one controls
    // the spacing, so setting the system clock does not disturb it.
    lastPublishAt = clock.now();
    lastPublishMonotonic = clock.monotonicNow();
    // In place: the same as taking currentSnapshot(), without copying every summary.
    putOutboxStateInto(*this, *disk, sends.records(), machineRecords, snapshot);
    for (const auto& [id, sink] : snapshotSinks)
        sink.yield(snapshot);
}

const platform::Signposter& SyncCoordinator::sendSignposter() {
    // Built on the first call and shared by all engines in the process; C++ makes this
    // initialization safe across threads.
    static const platform::Signposter signposter("com.quorvane.zentrova", "perf");
    return signposter;
}

} // namespace zentrova::kit
