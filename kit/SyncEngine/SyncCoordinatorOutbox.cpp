// When a session's outbox is sent: one flush loop per session at most, an outbox the phone holds
// back, released or failed, the restart of every loop after the realtime channel came back, and the
// durable save of the outbox that is tried again while the disk refuses it.

#include "kit/SyncEngine/SyncCoordinator.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

bool sendable(const PersistedOutboxMessage& record) {
    return record.deliveryState != OutboxDeliveryState::failed;
}

} // namespace

void SyncCoordinator::flush(const std::string& sessionId) {
    assertOnStrand();
    if (heldOutboxes.contains(sessionId))
        return;
    auto found = outbox.find(sessionId);
    if (found == outbox.end() || std::none_of(found->second.begin(), found->second.end(), sendable))
        return;
    if (!flushLocks.insert(sessionId).second)
        return;
    const auto token = makeUUID();
    flushGeneration[sessionId] = token;
    // A run cancelled before it first ran never reaches its own clean-up, and the session would stay
    // locked with nothing flushing it: the task's end releases it as well, unless a newer run owns it.
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    std::function<platform::Async<void>()> body = [this, keep = weak.lock(), sessionId,
                                                   token]() -> platform::Async<void> {
        co_await flushNow(sessionId, token);
    };
    std::function<void(std::exception_ptr)> ended = [weak, sessionId, token](std::exception_ptr) {
        auto engine = weak.lock();
        if (!engine || !engine->ownsFlush(sessionId, token))
            return;
        engine->flushLocks.erase(sessionId);
        engine->flushTasks.erase(sessionId);
        engine->flushGeneration.erase(sessionId);
    };
    flushTasks[sessionId] = platform::Runtime::spawn(strand(), std::move(body), std::move(ended));
}

platform::Async<void> SyncCoordinator::flushOutboxes() {
    std::function<platform::Async<void>()> body = [this]() -> platform::Async<void> {
        assertOnStrand();
        std::vector<std::string> sessions;
        for (const auto& [sessionId, records] : outbox)
            sessions.push_back(sessionId);
        for (const auto& sessionId : sessions)
            flush(sessionId);
        co_return;
    };
    co_await isolated(std::move(body));
}

void SyncCoordinator::holdOutbox(const std::string& sessionId) {
    assertOnStrand();
    heldOutboxes.insert(sessionId);
}

void SyncCoordinator::releaseOutbox(const std::string& sessionId) {
    assertOnStrand();
    if (heldOutboxes.erase(sessionId) > 0)
        flush(sessionId);
}

void SyncCoordinator::failHeldOutbox(const std::string& sessionId) {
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
    updateOutbox(sessionId, ids, [](PersistedOutboxMessage& record) {
        record.deliveryState = OutboxDeliveryState::failed;
        record.permanentFailure = true;
    });
    setTimelineState(sessionId, ids, MessageDeliveryState::failed, {});
    publish();
}

void SyncCoordinator::restartFlushLoopsAfterReconnect() {
    assertOnStrand();
    std::vector<std::string> running;
    for (const auto& [sessionId, task] : flushTasks)
        running.push_back(sessionId);
    for (const auto& sessionId : running) {
        if (auto task = flushTasks.find(sessionId); task != flushTasks.end())
            task->second.cancel();
        if (auto wait = backoffSleepers.find(sessionId); wait != backoffSleepers.end())
            wait->second.cancel();
        flushTasks.erase(sessionId);
        flushLocks.erase(sessionId);
        flushGeneration.erase(sessionId);
        auto found = outbox.find(sessionId);
        if (found == outbox.end())
            continue;
        std::set<std::string> ids;
        for (const auto& record : found->second)
            ids.insert(record.localId);
        updateOutbox(sessionId, ids, [](PersistedOutboxMessage& record) {
            if (record.deliveryState == OutboxDeliveryState::failed)
                return;
            if (record.deliveryState == OutboxDeliveryState::sending)
                record.deliveryState = OutboxDeliveryState::queued;
            record.resentCandidate = true;
        });
    }
}

bool SyncCoordinator::persistOutbox() {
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
    scheduleOutboxSaveRetry();
    return false;
}

bool SyncCoordinator::retryOutboxSave() {
    assertOnStrand();
    if (!outboxSavePending)
        return true;
    return persistOutbox();
}

void SyncCoordinator::scheduleOutboxSaveRetry() {
    assertOnStrand();
    if (outboxSaveRetryTask)
        return;
    const auto step = std::min<std::size_t>(outboxSaveFailures, backoff.size() - 1);
    ++outboxSaveFailures;
    const auto delay = std::chrono::nanoseconds(std::chrono::seconds(backoff[step]));
    outboxSaveRetryTask = spawn([this, delay] { return runOutboxSaveRetry(delay); });
}

platform::Async<void> SyncCoordinator::runOutboxSaveRetry(std::chrono::nanoseconds delay) {
    const bool slept = co_await sleeper.sleepUnlessCancelled(delay);
    if (!slept)
        co_return;
    outboxSaveRetryTask.reset();
    retryOutboxSave();
}

} // namespace zentrova::kit
