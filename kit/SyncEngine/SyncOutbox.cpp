// The outbox's records and their saves, holds, and the flush loop of one session: it takes the next
// verified batch, has the computer resume a mirrored conversation first, marks the batch as sending,
// posts it under a deadline and applies what came back. Delivered messages leave the outbox with the
// relay's receipts, transient failures queue them again behind a back-off and permanent ones fail
// them; nothing is ever dropped.

#include "kit/SyncEngine/SyncOutbox.hpp"

#include "kit/Sync/ComputerResumeIssue.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/SyncEngine/SyncTaskHandles.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Deadline.hpp"
#include "platform/runtime/OneShotEvent.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zentrova::kit {

namespace {

/// How long a session's failures may keep its queue going before it expires.
constexpr std::int64_t attemptLimit = 3;
// The age counts from a record's creation, not from its first failure, and the test is a strict
// greater-than: exactly 120.0 seconds does not expire yet. Connection failures never reach this
// test.
constexpr double ageLimitSeconds = 120.0;

// Everything that has not failed counts, records marked as sending included, so flush starts a run
// for those and failHeld fails them too.
bool sendable(const PersistedOutboxMessage& record) {
    return record.deliveryState != OutboxDeliveryState::failed;
}

// The result of the sleep is thrown away on purpose: for a back-off, being woken early and
// sleeping to the end both mean that the next pass may start.
platform::Async<void> sleepQuietly(platform::Sleeper& sleeper, std::chrono::nanoseconds duration) {
    co_await sleeper.sleepUnlessCancelled(duration);
}

std::set<std::string> localIdsOf(const std::vector<PersistedOutboxMessage>& records) {
    std::set<std::string> ids;
    for (const auto& record : records)
        ids.insert(record.localId);
    return ids;
}

void setState(PersistedOutboxMessage& record, OutboxDeliveryState state) {
    record.deliveryState = state;
}

} // namespace

SyncOutbox::SyncOutbox(Dependencies dependencies)
    : port(dependencies.port)
    , actor(dependencies.strand)
    , clock(dependencies.clock)
    , sleeper(dependencies.sleeper)
    , makeUUID(dependencies.makeUUID) {}

// The maps and sets here have no lock of their own. Running on the actor's strand is what keeps
// them consistent between awaits, so a new method that touches them needs this check as well.
void SyncOutbox::assertOnStrand() const {
    sync_tasks::requireStrand(actor, "outbox state");
}

// Has to run before any call that saves, since those use the disk store without testing it. What
// was loaded passes through normalizedOutbox before anything else sees it.
void SyncOutbox::restore(std::shared_ptr<SyncDiskStoring> store) {
    disk = std::move(store);
    outbox = SyncCoordinator::normalizedOutbox(disk->loadOutbox());
    resentLocalIds = disk->loadResentLocalIds();
}

// ---- Records and their saves ----

const std::vector<PersistedOutboxMessage>* SyncOutbox::records(const std::string& sessionId) const {
    // The pointer leads straight into the map. Null means the session has no entry, and references
    // to single records go stale with the next update, append or removal.
    auto found = outbox.find(sessionId);
    return found == outbox.end() ? nullptr : &found->second;
}

// Applies the change to the records named in ids and saves the whole outbox once. An unknown
// session is left alone without a save, while an empty id set changes nothing but still saves.
void SyncOutbox::update(const std::string& sessionId, const std::set<std::string>& ids,
                        const Change& change) {
    assertOnStrand();
    auto found = outbox.find(sessionId);
    if (found == outbox.end())
        return;
    // The change works on a copy, so the stored list stays whole if the change throws halfway
    // through.
    auto records = found->second;
    if (!ids.empty())
        for (auto& record : records)
            if (ids.contains(record.localId))
                change(record);
    found->second = std::move(records);
    // The result is not needed here: after a failed save the change stays in memory, and persist
    // has already planned another try.
    persist();
}

// All or nothing, unlike update: false means that the group is neither on disk nor in memory, so
// the caller must not treat those messages as queued.
bool SyncOutbox::append(const std::string& sessionId, std::vector<PersistedOutboxMessage> group) {
    assertOnStrand();
    // Appended in place and taken back when the save fails: the rest of the outbox is not copied.
    const bool newEntry = !outbox.contains(sessionId);
    // The subscript creates the entry when there is none, which is why newEntry has to be read
    // before this line.
    auto& list = outbox[sessionId];
    // Marks where the new group starts. With 3 records and a group of 2, kept is 3, and a failed
    // save erases indexes 3 and 4 again.
    const auto kept = list.size();
    list.insert(list.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
    if (!disk->saveOutbox(outbox)) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
        if (newEntry)
            outbox.erase(sessionId);
        return false;
    }
    // This save wrote the whole outbox, so earlier unsaved changes are on disk too. A retry task
    // that is still sleeping finds the flag cleared and does nothing.
    outboxSavePending = false;
    return true;
}

// Saves first and swaps afterwards, so a refused save leaves the current outbox untouched in
// memory and no retry is planned.
bool SyncOutbox::adopt(SyncDiskStoring::Outbox next) {
    assertOnStrand();
    if (!disk->saveOutbox(next))
        return false;
    outbox = std::move(next);
    outboxSavePending = false;
    return true;
}

void SyncOutbox::removeDelivered(const std::string& sessionId, const std::set<std::string>& delivered) {
    assertOnStrand();
    if (auto found = outbox.find(sessionId); found != outbox.end()) {
        std::erase_if(found->second, [&](const PersistedOutboxMessage& record) {
            return delivered.contains(record.localId);
        });
        // An emptied session loses its entry, so flushAll and the other loops over the outbox do
        // not visit it again.
        if (found->second.empty())
            outbox.erase(found);
    }
    persist();
}

// Changes memory only. The outbox on disk follows with the next save, and a running flush, its
// back-off and a hold are ended by their own calls.
void SyncOutbox::forgetSession(const std::string& sessionId) {
    assertOnStrand();
    outbox.erase(sessionId);
    resentLocalIds.erase(sessionId);
    waitingForNetworkSessions.erase(sessionId);
    awaitingOutboxKey.erase(sessionId);
    sawTransientSendFailure.erase(sessionId);
}

void SyncOutbox::clear() {
    assertOnStrand();
    outbox.clear();
    resentLocalIds.clear();
    waitingForNetworkSessions.clear();
    awaitingOutboxKey.clear();
}

// Writes the whole outbox, not just one session, so one success settles every earlier failed save:
// the flag, the failure count and the waiting retry all go. After a failure memory stays ahead of
// the disk until a retry succeeds.
bool SyncOutbox::persist() {
    assertOnStrand();
    if (disk->saveOutbox(outbox)) {
        outboxSavePending = false;
        outboxSaveFailures = 0;
        if (outboxSaveRetryTask) {
            outboxSaveRetryTask->cancel();
            outboxSaveRetryTask.reset();
        }
        return true;
    }
    outboxSavePending = true;
    scheduleSaveRetry();
    return false;
}

// True means that nothing is left unsaved, also when there was nothing to write in the first
// place.
bool SyncOutbox::retrySave() {
    assertOnStrand();
    if (!outboxSavePending)
        return true;
    return persist();
}

void SyncOutbox::scheduleSaveRetry() {
    assertOnStrand();
    // One timer serves all failed saves, because the retry writes the outbox as it stands when the
    // timer ends.
    if (outboxSaveRetryTask)
        return;
    const auto& backoff = SyncCoordinator::backoff;
    // The count is read before it grows and is capped at the last entry. With a table of 4 delays,
    // failures 0, 1, 2, 3 and 4 would pick entries 0, 1, 2, 3 and 3.
    const auto step = std::min<std::size_t>(outboxSaveFailures, backoff.size() - 1);
    ++outboxSaveFailures;
    const auto delay = std::chrono::nanoseconds(std::chrono::seconds(backoff[step]));
    // The task keeps the engine alive while it runs; `stop()` cancels it.
    outboxSaveRetryTask = platform::Runtime::spawn(
        actor.strand(), [this, keep = port.owner().lock(), delay]() -> platform::Async<void> {
            co_await runSaveRetry(delay);
        });
}

platform::Async<void> SyncOutbox::runSaveRetry(std::chrono::nanoseconds delay) {
    const bool slept = co_await sleeper.sleepUnlessCancelled(delay);
    if (!slept)
        co_return;
    // The handle must go before the retry. Otherwise a successful persist would cancel the task it
    // is running in, and after a failed one scheduleSaveRetry would see a handle and plan no
    // further try.
    outboxSaveRetryTask.reset();
    retrySave();
}

std::set<std::string> SyncOutbox::resentLocalIdSet(const std::string& sessionId) const {
    assertOnStrand();
    auto found = resentLocalIds.find(sessionId);
    if (found == resentLocalIds.end())
        return {};
    return {found->second.begin(), found->second.end()};
}

// Adds ids in order, oldest first, and skips those already listed. When nothing is new, it returns
// without writing to disk.
void SyncOutbox::recordResent(const std::string& sessionId, const std::vector<std::string>& localIds) {
    assertOnStrand();
    if (localIds.empty())
        return;
    std::vector<std::string> list;
    if (auto found = resentLocalIds.find(sessionId); found != resentLocalIds.end())
        list = found->second;
    // The set serves the duplicate test only; the vector keeps the order that the trimming below
    // relies on. It also catches an id that appears twice in localIds.
    std::set<std::string> known(list.begin(), list.end());
    bool appended = false;
    for (const auto& id : localIds)
        if (known.insert(id).second) {
            list.push_back(id);
            appended = true;
        }
    if (!appended)
        return;
    // Drops from the front, so the oldest ids go first. A list that is two over the limit loses
    // its first two entries.
    if (list.size() > SyncCoordinator::resentLimit)
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(SyncCoordinator::resentLimit));
    resentLocalIds.insert_or_assign(sessionId, std::move(list));
    disk->saveResentLocalIds(resentLocalIds);
}

// ---- Failing and requeueing records, with their rows ----

void SyncOutbox::failUnusableSend(const std::string& sessionId, const std::set<std::string>& ids,
                                  bool unconfirmed, std::optional<ComputerResumeIssue> resumeIssue) {
    // Fails records in a way that requeueTransientFailures will not undo, and the review value
    // records why: unconfirmed if the relay may already have the message, cannotSend otherwise.
    assertOnStrand();
    update(sessionId, ids, [unconfirmed, &resumeIssue](PersistedOutboxMessage& record) {
        record.deliveryState = OutboxDeliveryState::failed;
        record.permanentFailure = true;
        // Unconfirmed is sticky. A record that once may have arrived keeps that mark even if a
        // later call only says it cannot be sent, and it carries no resume issue.
        if (unconfirmed || record.review == PersistedOutboxMessage::Review::unconfirmed) {
            record.review = PersistedOutboxMessage::Review::unconfirmed;
            record.resumeIssue.reset();
        } else {
            record.review = PersistedOutboxMessage::Review::cannotSend;
            record.resumeIssue = resumeIssue;
        }
    });
    port.setTimelineState(sessionId, ids, MessageDeliveryState::failed, {});
    port.publish();
}

// Moves records and their timeline rows together and publishes. Marking as failed through here
// leaves permanentFailure alone, so such records can still be requeued later.
void SyncOutbox::markOutbox(const std::string& sessionId, const std::set<std::string>& ids,
                            OutboxDeliveryState records, MessageDeliveryState rows) {
    assertOnStrand();
    update(sessionId, ids, [records](PersistedOutboxMessage& record) { setState(record, records); });
    port.setTimelineState(sessionId, ids, rows, {});
    port.publish();
}

void SyncOutbox::requeueTransientFailures() {
    assertOnStrand();
    // The ids are gathered first because update replaces the very lists that the first loop reads.
    std::vector<std::pair<std::string, std::set<std::string>>> transient;
    for (const auto& [sessionId, records] : outbox) {
        std::set<std::string> ids;
        for (const auto& record : records)
            if (record.deliveryState == OutboxDeliveryState::failed &&
                !record.permanentFailure.value_or(false))
                ids.insert(record.localId);
        if (!ids.empty())
            transient.emplace_back(sessionId, std::move(ids));
    }
    for (const auto& [sessionId, ids] : transient) {
        update(sessionId, ids, [](PersistedOutboxMessage& record) {
            // Only the attempt count starts afresh. The creation time stays, so the age test still
            // sees the record's full age.
            record.attempt = 0;
            record.deliveryState = OutboxDeliveryState::queued;
            // An earlier post may have reached the relay although it failed here. Once delivered,
            // a record with this flag has its id listed by recordResent.
            record.resentCandidate = true;
        });
        // This neither publishes nor starts a flush; the records wait as queued until something
        // calls flush.
        port.setTimelineState(sessionId, ids, MessageDeliveryState::queued, {});
    }
}

// ---- Holds and flush runs ----

void SyncOutbox::hold(const std::string& sessionId) {
    // A hold does not break off a pass that is under way. The running flush notices it at the
    // start of its next pass, and new flushes return at once.
    assertOnStrand();
    heldOutboxes.insert(sessionId);
}

void SyncOutbox::release(const std::string& sessionId) {
    assertOnStrand();
    // Only a session that really was held is flushed, so a second release has no effect.
    if (heldOutboxes.erase(sessionId) > 0)
        flush(sessionId);
}

// Ends the hold without flushing and fails everything unsent for good, so neither release nor
// requeueTransientFailures brings these records back.
void SyncOutbox::failHeld(const std::string& sessionId) {
    assertOnStrand();
    heldOutboxes.erase(sessionId);
    auto found = outbox.find(sessionId);
    if (found == outbox.end())
        return;
    std::set<std::string> ids;
    for (const auto& record : found->second)
        if (sendable(record))
            ids.insert(record.localId);
    if (ids.empty())
        return;
    update(sessionId, ids, [](PersistedOutboxMessage& record) {
        record.deliveryState = OutboxDeliveryState::failed;
        record.permanentFailure = true;
    });
    port.setTimelineState(sessionId, ids, MessageDeliveryState::failed, {});
    port.publish();
}

// Can be called at any time and as often as wanted: it starts a run only if the session is not
// held, has something unsent and has no run yet.
void SyncOutbox::flush(const std::string& sessionId) {
    assertOnStrand();
    if (heldOutboxes.contains(sessionId))
        return;
    auto found = outbox.find(sessionId);
    if (found == outbox.end() || std::none_of(found->second.begin(), found->second.end(), sendable))
        return;
    // The insert is test and lock in one step. A second caller can simply leave, since the running
    // loop reads the outbox again in each pass and finds the new records.
    if (!flushLocks.insert(sessionId).second)
        return;
    // The token tells this run from later ones of the same session. After each await a run
    // compares it before touching records, so a replaced run cannot overwrite its successor's
    // work.
    const auto token = makeUUID();
    flushGeneration[sessionId] = token;
    // A run cancelled before it first ran never reaches its own clean-up, and the session would stay
    // locked with nothing flushing it: the task's end releases it as well, unless a newer run owns it.
    std::weak_ptr<void> weak = port.owner();
    std::function<platform::Async<void>()> body = [this, keep = weak.lock(), sessionId,
                                                   token]() -> platform::Async<void> {
        co_await flushNow(sessionId, token);
    };
    // Holds the engine weakly, unlike the body, so the end handler alone does not keep it alive.
    std::function<void(std::exception_ptr)> ended = [this, weak, sessionId, token](std::exception_ptr) {
        auto engine = weak.lock();
        if (!engine || !ownsFlush(sessionId, token))
            return;
        releaseRun(sessionId);
    };
    flushTasks[sessionId] = platform::Runtime::spawn(actor.strand(), std::move(body), std::move(ended));
}

void SyncOutbox::flushAll() {
    assertOnStrand();
    std::vector<std::string> sessions;
    for (const auto& [sessionId, records] : outbox)
        sessions.push_back(sessionId);
    for (const auto& sessionId : sessions)
        flush(sessionId);
}

// False both when a newer run has taken over and when the run was released without a successor.
bool SyncOutbox::ownsFlush(const std::string& sessionId, const domain::UUID& token) const {
    auto found = flushGeneration.find(sessionId);
    return found != flushGeneration.end() && found->second == token;
}

// Forgets the run but asks nothing to stop. A caller that wants a live task to end has to cancel
// it before its handle is erased here.
void SyncOutbox::releaseRun(const std::string& sessionId) {
    flushLocks.erase(sessionId);
    flushTasks.erase(sessionId);
    flushGeneration.erase(sessionId);
}

// Takes ownership away along with the task: the cancelled run no longer passes ownsFlush and
// leaves the records alone, and a new flush may start right away.
void SyncOutbox::cancelRun(const std::string& sessionId) {
    assertOnStrand();
    sync_tasks::removeAndCancel(flushTasks, sessionId);
    flushLocks.erase(sessionId);
    flushGeneration.erase(sessionId);
}

// Cancels the task but leaves lock and token in place. The run still owns the session, can put its
// batch back into the queue and then releases itself; until then flush starts no second run.
void SyncOutbox::cancelRunTask(const std::string& sessionId) {
    assertOnStrand();
    sync_tasks::removeAndCancel(flushTasks, sessionId);
}

void SyncOutbox::restartAfterReconnect() {
    assertOnStrand();
    // The names are copied because releaseRun erases from the map that would otherwise be
    // iterated.
    std::vector<std::string> running;
    for (const auto& [sessionId, task] : flushTasks)
        running.push_back(sessionId);
    for (const auto& sessionId : running) {
        if (auto task = flushTasks.find(sessionId); task != flushTasks.end())
            task->second.cancel();
        if (auto wait = backoffSleepers.find(sessionId); wait != backoffSleepers.end())
            wait->second.cancel();
        // From here the old run's outcome is ignored, even a late success, so the loop below has
        // to put its records back into the queue itself.
        releaseRun(sessionId);
        auto found = outbox.find(sessionId);
        if (found == outbox.end())
            continue;
        std::set<std::string> ids;
        for (const auto& record : found->second)
            ids.insert(record.localId);
        update(sessionId, ids, [](PersistedOutboxMessage& record) {
            if (record.deliveryState == OutboxDeliveryState::failed)
                return;
            if (record.deliveryState == OutboxDeliveryState::sending)
                record.deliveryState = OutboxDeliveryState::queued;
            // Queued records get the flag as well as those that were being sent; failed ones have
            // already left through the return above.
            record.resentCandidate = true;
        });
    }
}

// The order matters: tokens go first so that cancelled runs cannot change records any more, then
// records in flight are queued again, then a pending save is tried and last the save timer is
// cancelled.
void SyncOutbox::stop() {
    assertOnStrand();
    sync_tasks::cancelAll(flushTasks);
    flushLocks.clear();
    flushGeneration.clear();
    sync_tasks::cancelAll(backoffSleepers);
    waitingForNetworkSessions.clear();
    awaitingOutboxKey.clear();
    std::vector<std::string> inFlight;
    for (const auto& [sessionId, records] : outbox)
        if (std::any_of(records.begin(), records.end(), [](const auto& record) {
                return record.deliveryState == OutboxDeliveryState::sending;
            }))
            inFlight.push_back(sessionId);
    for (const auto& sessionId : inFlight) {
        std::set<std::string> ids;
        // All ids of the session are passed, but the change touches only the records that are
        // marked as sending.
        for (const auto& record : outbox[sessionId])
            ids.insert(record.localId);
        update(sessionId, ids, [](PersistedOutboxMessage& record) {
            if (record.deliveryState == OutboxDeliveryState::sending)
                record.deliveryState = OutboxDeliveryState::queued;
        });
    }
    // An outbox whose last save failed is written now, before the app may end.
    retrySave();
    // Has to come after retrySave, because another failed save plans a new timer, and that one
    // must not outlive the stop.
    sync_tasks::cancelOne(outboxSaveRetryTask);
}

// Ends only the wait, not the flush: the sleeping run goes straight on to its next pass and
// removes the entry itself.
void SyncOutbox::wakeBackoff(const std::string& sessionId) {
    assertOnStrand();
    if (auto wait = backoffSleepers.find(sessionId); wait != backoffSleepers.end())
        wait->second.cancel();
}

void SyncOutbox::dropBackoff(const std::string& sessionId) {
    assertOnStrand();
    sync_tasks::removeAndCancel(backoffSleepers, sessionId);
}

// ---- What the loop remembers of a session's sends ----

bool SyncOutbox::waitingForNetwork(const std::string& sessionId) const {
    assertOnStrand();
    // Any transient failure sets this, a relay error as much as a lost connection, and the next
    // delivered batch clears it.
    return waitingForNetworkSessions.contains(sessionId);
}

// Sessions whose batch could not be checked because there was no crypto for them. Their run has
// ended, so they need a new flush once the key is there.
std::vector<std::string> SyncOutbox::sessionsAwaitingKey() const {
    assertOnStrand();
    return {awaitingOutboxKey.begin(), awaitingOutboxKey.end()};
}

void SyncOutbox::stopAwaitingKey(const std::string& sessionId) {
    assertOnStrand();
    awaitingOutboxKey.erase(sessionId);
}

std::optional<SyncOutbox::Date> SyncOutbox::lastPostDeliveredAt(const std::string& sessionId) const {
    assertOnStrand();
    auto found = lastPostDelivered.find(sessionId);
    if (found == lastPostDelivered.end())
        return std::nullopt;
    return found->second;
}

// ---- One pass of a flush ----

std::optional<SyncOutbox::VerifiedBatch> SyncOutbox::verifiedBatch(const std::string& sessionId) {
    // The result has three meanings for flushPass: nothing ends the run, an empty batch means that
    // records were failed here and another pass should look again, and a filled batch is ready to
    // post.
    assertOnStrand();
    auto found = outbox.find(sessionId);
    if (found == outbox.end())
        return std::nullopt;
    // A copy, since failUnusableSend replaces the stored list while these records are still
    // needed.
    const auto records = found->second;
    auto batch = SyncCoordinator::nextSendBatch(records);
    if (batch.empty())
        return std::nullopt;
    // An unusable or vanished session fails all its unsent records at once, not just the next
    // batch, as none of them could be delivered.
    if (port.unusable(sessionId) || port.goneOnServer(sessionId)) {
        std::set<std::string> ids;
        for (const auto& record : records)
            if (record.deliveryState != OutboxDeliveryState::failed)
                ids.insert(record.localId);
        if (!ids.empty())
            failUnusableSend(sessionId, ids, false, std::nullopt);
        return std::nullopt;
    }
    auto sessionCrypto = port.crypto(sessionId);
    if (!sessionCrypto) {
        awaitingOutboxKey.insert(sessionId);
        return std::nullopt;
    }
    awaitingOutboxKey.erase(sessionId);
    std::set<std::string> badGroups;
    // Each record is opened once as a trial before it is posted. Invalid base64 and a failed
    // decryption count the same, and the plain text is discarded.
    for (const auto& record : batch) {
        auto sealed = SessionCrypto::decodeBase64(record.encryptedContent);
        bool opens = false;
        if (sealed) {
            try {
                (void)sessionCrypto->encryptor()->decrypt(*sealed);
                opens = true;
            } catch (...) {
                // A record that does not open under the session's key fails its whole group below.
            }
        }
        if (!opens)
            badGroups.insert(record.sendGroup());
    }
    if (badGroups.empty())
        return VerifiedBatch{std::move(*sessionCrypto), std::move(batch)};
    // Searches the whole outbox of the session, so parts of a bad group beyond this batch fail
    // too. If a2 of group A does not open, a1 and a2 both fail while b1 of group B stays in the
    // batch.
    std::set<std::string> ids;
    for (const auto& record : records)
        if (badGroups.contains(record.sendGroup()))
            ids.insert(record.localId);
    if (!ids.empty())
        failUnusableSend(sessionId, ids, false, std::nullopt);
    std::erase_if(
        batch, [&](const PersistedOutboxMessage& record) { return badGroups.contains(record.sendGroup()); });
    return VerifiedBatch{std::move(*sessionCrypto), std::move(batch)};
}

platform::Async<SendMessagesResponse> SyncOutbox::sendWithTimeout(std::string sessionId,
                                                                  std::vector<OutgoingMessage> messages) {
    assertOnStrand();
    const auto timeout = sendTimeoutOverride ? std::chrono::nanoseconds(*sendTimeoutOverride)
                                             : std::chrono::nanoseconds(SyncCoordinator::sendDeadline);
    auto post = port.post(std::move(sessionId), std::move(messages));
    // An empty result means that the deadline passed first. It becomes a network time-out error,
    // so flushFailed sorts it like any other failed post.
    auto response = co_await platform::withDeadline(sleeper, timeout, std::move(post));
    if (!response)
        throw PeltoAPIError::network(static_cast<int>(platform::URLError::Code::timedOut));
    co_return std::move(*response);
}

platform::Async<void> SyncOutbox::sleepBackoff(std::string sessionId, std::uint64_t nanoseconds) {
    // The sleep runs in a task of its own so that wakeBackoff can cut it short without cancelling
    // the flush, which then carries on normally.
    assertOnStrand();
    platform::OneShotEvent slept;
    auto task = platform::Runtime::spawn(
        actor.strand(),
        [&sleeper = sleeper, nanoseconds] {
            return sleepQuietly(sleeper, std::chrono::nanoseconds(nanoseconds));
        },
        [slept](std::exception_ptr) { slept.set(); });
    backoffSleepers[sessionId] = task;
    // If the flush is already cancelled, the sleeper is ended at once and the wait below does not
    // last for the full back-off.
    if (co_await platform::taskCancelled())
        task.cancel();
    try {
        co_await slept.wait();
    } catch (...) {
        // The flush itself was cancelled: its sleeper goes with it.
        task.cancel();
    }
    // Removes the entry only if it is still this sleeper; a newer run of the session may have
    // stored its own under the same key.
    if (auto entry = backoffSleepers.find(sessionId); entry != backoffSleepers.end() && entry->second == task)
        backoffSleepers.erase(entry);
}

platform::Async<void> SyncOutbox::flushNow(std::string sessionId, domain::UUID token) {
    assertOnStrand();
    // A cancelled run still applies the outcome of its post (the records go back to the queue), so
    // its awaits report cancellation instead of throwing it.
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    if (!(co_await platform::taskCancelled())) {
        bool running = true;
        while (running) {
            FlushStep step = FlushStep::end;
            try {
                step = co_await flushPass(sessionId, token);
            } catch (...) {
                // A pass reports its outcome through the records; anything escaping it ends the run.
                step = FlushStep::end;
            }
            running = step == FlushStep::nextPass && !(co_await platform::taskCancelled());
        }
    }
    // A run that was replaced must not release the lock, which by now belongs to its successor.
    if (ownsFlush(sessionId, token))
        releaseRun(sessionId);
}

// Asked after awaits, when the world may have changed. Lost ownership ends the run, while a
// changed crypto or a vanished session asks for another pass, where verifiedBatch judges the
// records afresh.
std::optional<SyncOutbox::FlushStep> SyncOutbox::flushInterrupted(const FlushAttempt& attempt) const {
    if (!ownsFlush(attempt.sessionId, attempt.token))
        return FlushStep::end;
    if (!port.stillUses(attempt.crypto, attempt.sessionId) || port.goneOnServer(attempt.sessionId))
        return FlushStep::nextPass;
    return std::nullopt;
}

platform::Async<SyncOutbox::FlushStep> SyncOutbox::flushPass(std::string sessionId, domain::UUID token) {
    assertOnStrand();
    if (!ownsFlush(sessionId, token))
        co_return FlushStep::end;
    if (co_await platform::taskCancelled())
        co_return FlushStep::end;
    if (heldOutboxes.contains(sessionId))
        co_return FlushStep::end;
    auto verified = verifiedBatch(sessionId);
    if (!verified)
        co_return FlushStep::end;
    // Everything in this batch was failed during the check, but records behind it may still be
    // good.
    if (verified->records.empty())
        co_return FlushStep::nextPass;
    // Keeps the crypto that the batch was checked with, so later steps can tell whether the
    // session still uses it.
    FlushAttempt attempt{sessionId, token, std::move(verified->crypto), localIdsOf(verified->records), {}};

    const auto mirror = port.mirrorComputer(sessionId);
    std::set<std::string> resumeTargets;
    for (const auto& record : verified->records)
        if (record.resumeMachineID)
            resumeTargets.insert(*record.resumeMachineID);
    // A batch can resume on one computer only. Targets m1 and m2 together fail, as does m2 when
    // the mirror is m1; a lone m1 passes if the mirror is m1 or there is none.
    if (resumeTargets.size() > 1 ||
        (mirror && resumeTargets.size() == 1 && *resumeTargets.begin() != *mirror)) {
        failUnusableSend(sessionId, attempt.batchIds, false, std::nullopt);
        co_return FlushStep::nextPass;
    }
    std::optional<std::string> target =
        resumeTargets.empty() ? mirror : std::optional(*resumeTargets.begin());
    // Checked before the batch is marked as sending, so the records just stay as they are and no
    // attempt is counted. The run ends, and a later flush has to pick them up.
    if (target && !port.machineActive(*target))
        co_return FlushStep::end;

    // Saved before anything goes out, so that stop and restartAfterReconnect can recognise records
    // in flight and queue them again.
    markOutbox(sessionId, attempt.batchIds, OutboxDeliveryState::sending, MessageDeliveryState::sending);
    if (co_await platform::taskCancelled())
        co_return FlushStep::end;
    if (auto interrupted = flushInterrupted(attempt))
        co_return *interrupted;
    for (const auto& record : verified->records)
        attempt.payload.push_back(OutgoingMessage{record.encryptedContent, record.localId});

    if (target) {
        if (!port.machineActive(*target)) {
            markOutbox(sessionId, attempt.batchIds, OutboxDeliveryState::queued,
                       MessageDeliveryState::queued);
            co_return FlushStep::end;
        }
        std::exception_ptr resumeError;
        std::optional<SpawnResult> resumed;
        try {
            resumed = co_await port.resumeSession(*target, sessionId);
        } catch (...) {
            // The error is carried out of the handler because C++ does not allow co_await inside a
            // catch block.
            resumeError = std::current_exception();
        }
        if (resumeError)
            co_return co_await flushResumeFailed(std::move(attempt), *target, resumeError);
        const auto* success = std::get_if<SpawnResult::Success>(&resumed->value);
        // A success that names another session counts as a failure too; posting after it would
        // assume that this conversation is running when it may not be.
        if (success == nullptr || success->sessionId != sessionId) {
            auto error = std::make_exception_ptr(SyncError::of(SyncError::Code::sessionUnavailable));
            co_return co_await flushFailed(std::move(attempt), error);
        }
    } else if (port.mirrored(sessionId)) {
        // A mirrored session without a known computer cannot be resumed, so it takes the failure
        // path instead of being posted.
        auto error = std::make_exception_ptr(SyncError::of(SyncError::Code::machineUnavailable));
        co_return co_await flushFailed(std::move(attempt), error);
    }

    // The resume may have taken a while, so cancellation, ownership and crypto are all checked
    // again right before the post.
    if (co_await platform::taskCancelled())
        co_return FlushStep::end;
    if (auto interrupted = flushInterrupted(attempt))
        co_return *interrupted;
    const auto interval = SyncCoordinator::sendSignposter().beginInterval("send-post");
    std::exception_ptr postError;
    std::optional<SendMessagesResponse> response;
    try {
        response = co_await sendWithTimeout(sessionId, attempt.payload);
    } catch (...) {
        postError = std::current_exception();
    }
    SyncCoordinator::sendSignposter().endInterval(interval);
    if (postError)
        co_return co_await flushFailed(std::move(attempt), postError);
    co_return co_await flushDelivered(std::move(attempt), std::move(*response));
}

platform::Async<SyncOutbox::FlushStep> SyncOutbox::flushDelivered(FlushAttempt attempt,
                                                                  SendMessagesResponse response) {
    assertOnStrand();
    const auto& sessionId = attempt.sessionId;
    if (!ownsFlush(sessionId, attempt.token))
        co_return FlushStep::end;
    std::map<std::string, SentMessageReceipt> receipts;
    std::exception_ptr mismatch;
    try {
        // If this throws, the response does not confirm the batch, and the post is handled as
        // failed although the relay answered.
        receipts = response.confirmedReceipts(attempt.batchIds);
    } catch (...) {
        mismatch = std::current_exception();
    }
    if (mismatch)
        co_return co_await flushFailed(std::move(attempt), mismatch);
    // The session changed its crypto during the post. The messages may have arrived, so they are
    // failed as unconfirmed and not sent a second time.
    if (!port.stillUses(attempt.crypto, sessionId)) {
        failUnusableSend(sessionId, attempt.batchIds, true, std::nullopt);
        co_return FlushStep::nextPass;
    }
    auto delivered = attempt.batchIds;
    std::vector<std::string> resent;
    // Records marked unconfirmed in the meantime keep that state and stay in the outbox. The
    // resent flags are read here because they vanish with the records in removeDelivered.
    if (auto found = outbox.find(sessionId); found != outbox.end()) {
        for (const auto& record : found->second)
            if (record.review == PersistedOutboxMessage::Review::unconfirmed)
                delivered.erase(record.localId);
        for (const auto& record : found->second)
            if (delivered.contains(record.localId) && record.resentCandidate.value_or(false))
                resent.push_back(record.localId);
    }
    if (delivered.empty())
        co_return FlushStep::nextPass;
    connectionFailureStreak.erase(sessionId);
    waitingForNetworkSessions.erase(sessionId);
    removeDelivered(sessionId, delivered);
    recordResent(sessionId, resent);
    const auto now = clock.now();
    lastPostDelivered[sessionId] = now;
    // The receipts are cut down to the records that were really taken out, so rows left for review
    // get none.
    std::erase_if(receipts, [&](const auto& entry) { return !delivered.contains(entry.first); });
    port.setTimelineState(sessionId, delivered, MessageDeliveryState::delivered, receipts);
    port.publish();
    // Erasing answers and resets in one step: true if a transient failure came before this
    // delivery.
    const bool failedBefore = sawTransientSendFailure.erase(sessionId) > 0;
    // Awaited last, when records, rows and saves are settled, because other work can run on the
    // strand during the wait.
    co_await port.delivered(sessionId, failedBefore, now);
    co_return FlushStep::nextPass;
}

platform::Async<SyncOutbox::FlushStep>
SyncOutbox::flushResumeFailed(FlushAttempt attempt, std::string machineId, std::exception_ptr error) {
    assertOnStrand();
    const auto& sessionId = attempt.sessionId;
    if (!ownsFlush(sessionId, attempt.token))
        co_return FlushStep::end;
    try {
        std::rethrow_exception(error);
    } catch (const ComputerResumeIssue& issue) {
        failUnusableSend(sessionId, attempt.batchIds, false, issue);
        co_return FlushStep::nextPass;
    } catch (...) {
        // Any other failure of the resume call is a failure of the pass.
    }
    // If the computer is still active, the failure is real and goes through flushFailed. If it
    // went away, the batch is queued again with no attempt counted and no back-off.
    if (port.machineActive(machineId) || !port.stillUses(attempt.crypto, sessionId))
        co_return co_await flushFailed(std::move(attempt), error);
    markOutbox(sessionId, attempt.batchIds, OutboxDeliveryState::queued, MessageDeliveryState::queued);
    co_return FlushStep::end;
}

platform::Async<SyncOutbox::FlushStep> SyncOutbox::flushFailed(FlushAttempt attempt,
                                                               std::exception_ptr error) {
    // Sorts a failure in a fixed order: lost ownership, changed crypto, cancellation, permanent
    // error, and last the transient case with its back-off. Cancellation comes before the error
    // kinds so that a stopped run does not fail messages or use up an attempt.
    assertOnStrand();
    const auto& sessionId = attempt.sessionId;
    if (!ownsFlush(sessionId, attempt.token))
        co_return FlushStep::end;
    if (!port.stillUses(attempt.crypto, sessionId)) {
        failUnusableSend(sessionId, attempt.batchIds, true, std::nullopt);
        co_return FlushStep::nextPass;
    }
    auto failed = attempt.batchIds;
    // Records that already carry a review were settled while the post was running and must not be
    // queued again.
    if (auto found = outbox.find(sessionId); found != outbox.end())
        for (const auto& record : found->second)
            if (record.review)
                failed.erase(record.localId);
    if (failed.empty())
        co_return FlushStep::nextPass;
    const bool cancelled = co_await platform::taskCancelled();
    if (cancelled || SyncCoordinator::isCancellation(error)) {
        update(sessionId, failed, [](PersistedOutboxMessage& record) {
            record.deliveryState = OutboxDeliveryState::queued;
            record.resentCandidate = true;
        });
        port.setTimelineState(sessionId, failed, MessageDeliveryState::queued, {});
        co_return FlushStep::end;
    }
    if (SyncCoordinator::isPermanentSendFailure(error)) {
        update(sessionId, failed, [](PersistedOutboxMessage& record) {
            record.deliveryState = OutboxDeliveryState::failed;
            record.permanentFailure = true;
        });
        port.setTimelineState(sessionId, failed, MessageDeliveryState::failed, {});
        port.publish();
        // A permanent error concerns this batch only, so the loop goes on with what is behind it,
        // without a wait.
        co_return FlushStep::nextPass;
    }

    sawTransientSendFailure.insert(sessionId);
    waitingForNetworkSessions.insert(sessionId);
    const bool connection = SyncCoordinator::isConnectionFailure(error);
    // Counts connection failures in a row. Any other transient failure or a delivery starts the
    // count over.
    if (connection)
        ++connectionFailureStreak[sessionId];
    else
        connectionFailureStreak.erase(sessionId);
    // The failed batch and every other unsent record of the session change in one save.
    std::set<std::string> others;
    if (auto found = outbox.find(sessionId); found != outbox.end())
        for (const auto& record : found->second)
            if (record.deliveryState != OutboxDeliveryState::failed && !failed.contains(record.localId))
                others.insert(record.localId);
    auto changed = failed;
    changed.insert(others.begin(), others.end());
    // The other records only get the resent flag; the failed ones also go back to queued. An
    // attempt is counted only if the connection was not the cause, so being offline never uses up
    // the limit.
    update(sessionId, changed, [&failed, connection](PersistedOutboxMessage& record) {
        record.resentCandidate = true;
        if (!failed.contains(record.localId))
            return;
        record.deliveryState = OutboxDeliveryState::queued;
        if (!connection)
            ++record.attempt;
    });
    const auto nowMs = clock.nowMs();

    std::optional<std::int64_t> step;
    if (connection) {
        port.setTimelineState(sessionId, failed, MessageDeliveryState::queued, {});
        port.publish();
        // With the connection down nothing expires, however old it is; the streak only makes the
        // waits longer, up to the end of the table.
        step = connectionFailureStreak[sessionId];
    } else {
        bool expired = false;
        if (auto found = outbox.find(sessionId); found != outbox.end())
            for (const auto& record : found->second) {
                if (!failed.contains(record.localId))
                    continue;
                // Both times are in milliseconds. Created at 1,000 and now at 122,000 gives 121.0
                // seconds, which is over the limit of 120.0.
                const double age = static_cast<double>(nowMs - record.createdAt) / 1000.0;
                // The attempt was already counted above, so failures 1 to 3 are retried and the
                // fourth expires. One expired record is enough for the whole session.
                if (record.attempt > attemptLimit || age > ageLimitSeconds)
                    expired = true;
                // The wait follows the record of the batch with the most attempts.
                step = std::max(step.value_or(record.attempt), record.attempt);
            }
        if (expired) {
            std::set<std::string> unsent;
            if (auto found = outbox.find(sessionId); found != outbox.end())
                for (const auto& record : found->second)
                    if (record.deliveryState != OutboxDeliveryState::failed)
                        unsent.insert(record.localId);
            // All unsent records fail together, not just this batch. They are not marked as
            // permanent, so requeueTransientFailures can bring them back.
            markOutbox(sessionId, unsent, OutboxDeliveryState::failed, MessageDeliveryState::failed);
            co_return FlushStep::end;
        }
        port.setTimelineState(sessionId, failed, MessageDeliveryState::queued, {});
        port.publish();
    }
    // If other messages can go next, they are tried without a wait. With a failed and b unsent, a
    // next batch of b goes out at once, while a next batch of only a waits first.
    if (!others.empty() && !nextBatchRepeats(sessionId, failed))
        co_return FlushStep::nextPass;
    const auto& backoff = SyncCoordinator::backoff;
    // Steps count from 1 and the table from 0. With 5 delays, step 1 gives index 0, step 3 gives 2
    // and step 9 gives 4; no step counts as 1.
    const auto index =
        static_cast<std::size_t>(std::clamp<std::int64_t>(step.value_or(1), 1, backoff.size())) - 1;
    // The override is in nanoseconds already, while the table holds whole seconds.
    const std::uint64_t wait =
        backoffOverride ? *backoffOverride : static_cast<std::uint64_t>(backoff[index]) * 1'000'000'000ULL;
    co_await sleepBackoff(sessionId, wait);
    co_return FlushStep::nextPass;
}

// Must be asked after the records were updated, since nextSendBatch works on their current state.
// An empty next batch counts as no repeat, so the caller moves on without sleeping.
bool SyncOutbox::nextBatchRepeats(const std::string& sessionId, const std::set<std::string>& failed) const {
    auto found = outbox.find(sessionId);
    if (found == outbox.end())
        return false;
    const auto next = SyncCoordinator::nextSendBatch(found->second);
    return !next.empty() && std::all_of(next.begin(), next.end(), [&](const PersistedOutboxMessage& record) {
        return failed.contains(record.localId);
    });
}

} // namespace zentrova::kit
