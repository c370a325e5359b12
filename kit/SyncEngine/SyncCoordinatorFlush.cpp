// The flush loop of one session: it takes the next verified batch of the outbox, has the computer
// resume a mirrored conversation first, marks the batch as sending, posts it under a deadline and
// applies what came back. Delivered messages leave the outbox with the relay's receipts, transient
// failures queue them again behind a back-off and permanent ones fail them; nothing is ever dropped.

#include "kit/Sync/ComputerResumeIssue.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Deadline.hpp"
#include "platform/runtime/OneShotEvent.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>

namespace zentrova::kit {

namespace {

/// How long a session's failures may keep its queue going before it expires.
constexpr std::int64_t attemptLimit = 3;
constexpr double ageLimitSeconds = 120.0;
constexpr std::chrono::seconds followUpWindow{60};

platform::Async<bool> flushCancelled() {
    auto state = co_await boost::asio::this_coro::cancellation_state;
    co_return state.cancelled() != boost::asio::cancellation_type::none;
}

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

std::optional<SyncCoordinator::VerifiedBatch> SyncCoordinator::verifiedBatch(const std::string& sessionId) {
    assertOnStrand();
    auto found = outbox.find(sessionId);
    if (found == outbox.end())
        return std::nullopt;
    const auto records = found->second;
    auto batch = nextSendBatch(records);
    if (batch.empty())
        return std::nullopt;
    if (unreadableKeys.contains(sessionId) || goneOnServerSessionIDs.contains(sessionId)) {
        std::set<std::string> ids;
        for (const auto& record : records)
            if (record.deliveryState != OutboxDeliveryState::failed)
                ids.insert(record.localId);
        if (!ids.empty())
            failUnusableSend(sessionId, ids, false, std::nullopt);
        return std::nullopt;
    }
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto) {
        awaitingOutboxKey.insert(sessionId);
        return std::nullopt;
    }
    awaitingOutboxKey.erase(sessionId);
    std::set<std::string> badGroups;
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

platform::Async<SendMessagesResponse>
SyncCoordinator::sendWithTimeout(std::string sessionId, std::vector<OutgoingMessage> messages) {
    assertOnStrand();
    const auto client = api;
    const auto timeout = sendTimeoutOverride ? std::chrono::nanoseconds(*sendTimeoutOverride)
                                             : std::chrono::nanoseconds(sendDeadline);
    auto post = client.sendMessages(std::move(sessionId), std::move(messages));
    auto response = co_await platform::withDeadline(sleeper, timeout, std::move(post));
    if (!response)
        throw PeltoAPIError::network(static_cast<int>(platform::URLError::Code::timedOut));
    co_return std::move(*response);
}

platform::Async<void> SyncCoordinator::sleepBackoff(std::string sessionId, std::uint64_t nanoseconds) {
    assertOnStrand();
    platform::OneShotEvent slept;
    auto task = platform::Runtime::spawn(
        strand(),
        [&sleeper = sleeper, nanoseconds] {
            return sleepQuietly(sleeper, std::chrono::nanoseconds(nanoseconds));
        },
        [slept](std::exception_ptr) { slept.set(); });
    backoffSleepers[sessionId] = task;
    if (co_await flushCancelled())
        task.cancel();
    try {
        co_await slept.wait();
    } catch (...) {
        // The flush itself was cancelled: its sleeper goes with it.
        task.cancel();
    }
    if (auto entry = backoffSleepers.find(sessionId); entry != backoffSleepers.end() && entry->second == task)
        backoffSleepers.erase(entry);
}

platform::Async<void> SyncCoordinator::flushNow(std::string sessionId, domain::UUID token) {
    assertOnStrand();
    // A cancelled run still applies the outcome of its post (the records go back to the queue), so
    // its awaits report cancellation instead of throwing it.
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    if (!(co_await flushCancelled())) {
        bool running = true;
        while (running) {
            FlushStep step = FlushStep::end;
            try {
                step = co_await flushPass(sessionId, token);
            } catch (...) {
                // A pass reports its outcome through the records; anything escaping it ends the run.
                step = FlushStep::end;
            }
            running = step == FlushStep::nextPass && !(co_await flushCancelled());
        }
    }
    if (ownsFlush(sessionId, token)) {
        flushLocks.erase(sessionId);
        flushTasks.erase(sessionId);
        flushGeneration.erase(sessionId);
    }
}

bool SyncCoordinator::ownsFlush(const std::string& sessionId, const domain::UUID& token) {
    auto found = flushGeneration.find(sessionId);
    return found != flushGeneration.end() && found->second == token;
}

void SyncCoordinator::markOutbox(const std::string& sessionId, const std::set<std::string>& ids,
                                 OutboxDeliveryState records, MessageDeliveryState rows) {
    assertOnStrand();
    updateOutbox(sessionId, ids, [records](PersistedOutboxMessage& record) { setState(record, records); });
    setTimelineState(sessionId, ids, rows, {});
    publish();
}

platform::Async<SyncCoordinator::FlushStep> SyncCoordinator::flushPass(std::string sessionId,
                                                                       domain::UUID token) {
    assertOnStrand();
    if (!ownsFlush(sessionId, token))
        co_return FlushStep::end;
    if (co_await flushCancelled())
        co_return FlushStep::end;
    if (heldOutboxes.contains(sessionId))
        co_return FlushStep::end;
    auto verified = verifiedBatch(sessionId);
    if (!verified)
        co_return FlushStep::end;
    if (verified->records.empty())
        co_return FlushStep::nextPass;
    FlushAttempt attempt{sessionId, token, std::move(verified->crypto), localIdsOf(verified->records), {}};

    const auto mirror = mirrorComputer(sessionId);
    std::set<std::string> resumeTargets;
    for (const auto& record : verified->records)
        if (record.resumeMachineID)
            resumeTargets.insert(*record.resumeMachineID);
    if (resumeTargets.size() > 1 ||
        (mirror && resumeTargets.size() == 1 && *resumeTargets.begin() != *mirror)) {
        failUnusableSend(sessionId, attempt.batchIds, false, std::nullopt);
        co_return FlushStep::nextPass;
    }
    std::optional<std::string> target =
        resumeTargets.empty() ? mirror : std::optional(*resumeTargets.begin());
    if (target && !machineActive(*target))
        co_return FlushStep::end;

    markOutbox(sessionId, attempt.batchIds, OutboxDeliveryState::sending, MessageDeliveryState::sending);
    if (co_await flushCancelled())
        co_return FlushStep::end;
    if (!ownsFlush(sessionId, token))
        co_return FlushStep::end;
    if (!stillUses(attempt.crypto, sessionId) || goneOnServerSessionIDs.contains(sessionId))
        co_return FlushStep::nextPass;
    for (const auto& record : verified->records)
        attempt.payload.push_back(OutgoingMessage{record.encryptedContent, record.localId});

    if (target) {
        if (!machineActive(*target)) {
            markOutbox(sessionId, attempt.batchIds, OutboxDeliveryState::queued,
                       MessageDeliveryState::queued);
            co_return FlushStep::end;
        }
        std::exception_ptr resumeError;
        std::optional<SpawnResult> resumed;
        try {
            resumed = co_await resumeSession(*target, sessionId, SessionAgentModes{});
        } catch (...) {
            resumeError = std::current_exception();
        }
        if (resumeError)
            co_return co_await flushResumeFailed(std::move(attempt), *target, resumeError);
        const auto* success = std::get_if<SpawnResult::Success>(&resumed->value);
        if (success == nullptr || success->sessionId != sessionId) {
            auto error = std::make_exception_ptr(SyncError::of(SyncError::Code::sessionUnavailable));
            co_return co_await flushFailed(std::move(attempt), error);
        }
    } else if (auto metadata = sessionMetadata.find(sessionId);
               metadata != sessionMetadata.end() && metadata->second.flavor == "codex" &&
               (metadata->second.zentrovaMirror || metadata->second.nativeMirror)) {
        auto error = std::make_exception_ptr(SyncError::of(SyncError::Code::machineUnavailable));
        co_return co_await flushFailed(std::move(attempt), error);
    }

    if (co_await flushCancelled())
        co_return FlushStep::end;
    if (!ownsFlush(sessionId, token))
        co_return FlushStep::end;
    if (!stillUses(attempt.crypto, sessionId) || goneOnServerSessionIDs.contains(sessionId))
        co_return FlushStep::nextPass;
    const auto interval = sendSignposter().beginInterval("send-post");
    std::exception_ptr postError;
    std::optional<SendMessagesResponse> response;
    try {
        response = co_await sendWithTimeout(sessionId, attempt.payload);
    } catch (...) {
        postError = std::current_exception();
    }
    sendSignposter().endInterval(interval);
    if (postError)
        co_return co_await flushFailed(std::move(attempt), postError);
    co_return co_await flushDelivered(std::move(attempt), std::move(*response));
}

bool SyncCoordinator::machineActive(const std::string& machineId) {
    auto record = machineRecords.find(machineId);
    return record != machineRecords.end() && record->second.active;
}

platform::Async<SyncCoordinator::FlushStep> SyncCoordinator::flushDelivered(FlushAttempt attempt,
                                                                            SendMessagesResponse response) {
    assertOnStrand();
    const auto& sessionId = attempt.sessionId;
    if (!ownsFlush(sessionId, attempt.token))
        co_return FlushStep::end;
    std::map<std::string, SentMessageReceipt> receipts;
    std::exception_ptr mismatch;
    try {
        receipts = response.confirmedReceipts(attempt.batchIds);
    } catch (...) {
        mismatch = std::current_exception();
    }
    if (mismatch)
        co_return co_await flushFailed(std::move(attempt), mismatch);
    if (!stillUses(attempt.crypto, sessionId)) {
        failUnusableSend(sessionId, attempt.batchIds, true, std::nullopt);
        co_return FlushStep::nextPass;
    }
    auto delivered = attempt.batchIds;
    std::vector<std::string> resent;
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
    waitingForNetwork.erase(sessionId);
    if (auto found = outbox.find(sessionId); found != outbox.end()) {
        std::erase_if(found->second, [&](const PersistedOutboxMessage& record) {
            return delivered.contains(record.localId);
        });
        if (found->second.empty())
            outbox.erase(found);
    }
    persistOutbox();
    recordResent(sessionId, resent);
    const auto now = clock.now();
    lastPostDeliveredAt[sessionId] = now;
    std::erase_if(receipts, [&](const auto& entry) { return !delivered.contains(entry.first); });
    setTimelineState(sessionId, delivered, MessageDeliveryState::delivered, receipts);
    publish();
    bool followUp = lastNotConnectedAt && now - *lastNotConnectedAt < followUpWindow;
    if (sawTransientSendFailure.erase(sessionId) > 0)
        followUp = true;
    try {
        co_await catchUp(sessionId);
    } catch (...) {
        // The catch-up keeps its own retries; the messages are delivered either way.
    }
    try {
        if (followUp) {
            scheduleFollowUpCatchUps();
            co_await connectivityRecovered(sessionId);
        } else if (std::holds_alternative<SyncConnectionState::Offline>(snapshot.connection.value)) {
            co_await realtime->requestReconnect(ReconnectTrigger::sendRecovery());
        }
    } catch (...) {
        // A recovery that fails is retried by the connection's own loop.
    }
    co_return FlushStep::nextPass;
}

platform::Async<SyncCoordinator::FlushStep>
SyncCoordinator::flushResumeFailed(FlushAttempt attempt, std::string machineId, std::exception_ptr error) {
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
    if (machineActive(machineId) || !stillUses(attempt.crypto, sessionId))
        co_return co_await flushFailed(std::move(attempt), error);
    markOutbox(sessionId, attempt.batchIds, OutboxDeliveryState::queued, MessageDeliveryState::queued);
    co_return FlushStep::end;
}

platform::Async<SyncCoordinator::FlushStep> SyncCoordinator::flushFailed(FlushAttempt attempt,
                                                                         std::exception_ptr error) {
    assertOnStrand();
    const auto& sessionId = attempt.sessionId;
    if (!ownsFlush(sessionId, attempt.token))
        co_return FlushStep::end;
    if (!stillUses(attempt.crypto, sessionId)) {
        failUnusableSend(sessionId, attempt.batchIds, true, std::nullopt);
        co_return FlushStep::nextPass;
    }
    auto failed = attempt.batchIds;
    if (auto found = outbox.find(sessionId); found != outbox.end())
        for (const auto& record : found->second)
            if (record.review)
                failed.erase(record.localId);
    if (failed.empty())
        co_return FlushStep::nextPass;
    const bool cancelled = co_await flushCancelled();
    if (cancelled || isCancellation(error)) {
        updateOutbox(sessionId, failed, [](PersistedOutboxMessage& record) {
            record.deliveryState = OutboxDeliveryState::queued;
            record.resentCandidate = true;
        });
        setTimelineState(sessionId, failed, MessageDeliveryState::queued, {});
        co_return FlushStep::end;
    }
    if (isPermanentSendFailure(error)) {
        updateOutbox(sessionId, failed, [](PersistedOutboxMessage& record) {
            record.deliveryState = OutboxDeliveryState::failed;
            record.permanentFailure = true;
        });
        setTimelineState(sessionId, failed, MessageDeliveryState::failed, {});
        publish();
        co_return FlushStep::nextPass;
    }

    sawTransientSendFailure.insert(sessionId);
    waitingForNetwork.insert(sessionId);
    const bool connection = isConnectionFailure(error);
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
    updateOutbox(sessionId, changed, [&failed, connection](PersistedOutboxMessage& record) {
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
        setTimelineState(sessionId, failed, MessageDeliveryState::queued, {});
        publish();
        step = connectionFailureStreak[sessionId];
    } else {
        bool expired = false;
        if (auto found = outbox.find(sessionId); found != outbox.end())
            for (const auto& record : found->second) {
                if (!failed.contains(record.localId))
                    continue;
                const double age = static_cast<double>(nowMs - record.createdAt) / 1000.0;
                if (record.attempt > attemptLimit || age > ageLimitSeconds)
                    expired = true;
                step = std::max(step.value_or(record.attempt), record.attempt);
            }
        if (expired) {
            std::set<std::string> unsent;
            if (auto found = outbox.find(sessionId); found != outbox.end())
                for (const auto& record : found->second)
                    if (record.deliveryState != OutboxDeliveryState::failed)
                        unsent.insert(record.localId);
            markOutbox(sessionId, unsent, OutboxDeliveryState::failed, MessageDeliveryState::failed);
            co_return FlushStep::end;
        }
        setTimelineState(sessionId, failed, MessageDeliveryState::queued, {});
        publish();
    }
    if (!others.empty() && !nextBatchRepeats(sessionId, failed))
        co_return FlushStep::nextPass;
    const auto index =
        static_cast<std::size_t>(std::clamp<std::int64_t>(step.value_or(1), 1, backoff.size())) - 1;
    const std::uint64_t wait =
        backoffOverride ? *backoffOverride : static_cast<std::uint64_t>(backoff[index]) * 1'000'000'000ULL;
    co_await sleepBackoff(sessionId, wait);
    co_return FlushStep::nextPass;
}

bool SyncCoordinator::nextBatchRepeats(const std::string& sessionId, const std::set<std::string>& failed) {
    auto found = outbox.find(sessionId);
    if (found == outbox.end())
        return false;
    const auto next = nextSendBatch(found->second);
    return !next.empty() && std::all_of(next.begin(), next.end(), [&](const PersistedOutboxMessage& record) {
        return failed.contains(record.localId);
    });
}

} // namespace zentrova::kit
