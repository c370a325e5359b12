// Decrypted relay messages written to the local detail cache, and the relay sequences acknowledged
// once they are stored: a sequence is acknowledged only after its message and every lower one since
// the last acknowledgement were committed. Saves are debounced per session, failed commits retried a
// bounded number of times, acknowledgements debounced and sent one session at a time, and a relay
// without acknowledgements left alone for the rest of the run.

#include "kit/Sync/RelayCursorPersisting.hpp"
#include "kit/Sync/ResultOnlyText.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/SyncEngine/SyncTaskHandles.hpp"
#include "kit/Wire/PeltoAPIError.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace zentrova::kit {

namespace {

// An override replaces the standard delay whenever it is present, so a present 0 means no delay at
// all and not "use the standard".
std::chrono::nanoseconds overridden(const std::optional<std::uint64_t>& nanoseconds,
                                    std::chrono::nanoseconds standard) {
    return nanoseconds ? std::chrono::nanoseconds(*nanoseconds) : standard;
}

// Maps a timeline role to the role text stored in the cache. Whatever is neither user nor agent,
// session rows and undecryptable ones included, is stored as "system".
std::string_view itemRole(TimelineRole role) {
    switch (role) {
    case TimelineRole::user:
        return "user";
    case TimelineRole::agent:
        return "agent";
    default:
        return "system";
    }
}

/// What the relay's answer to an acknowledgement means for the flush.
enum class AckOutcome { accepted, sessionRefused, unsupported, retryLater };

// Sorts a failed acknowledgement by rethrowing the stored exception and reading its type. The
// order of the checks matters: a 404 is tested for the missing session first, because the plain
// 404 further down gives up on acknowledgements for all sessions.
AckOutcome ackOutcome(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const PeltoAPIError& failure) {
        // An answer that could not be decoded still counts as accepted, so flushRelayAcks raises
        // the high water and does not send the same sequence again.
        if (failure.code == PeltoAPIError::Code::decoding)
            return AckOutcome::accepted;
        if (failure.code != PeltoAPIError::Code::http)
            return AckOutcome::retryLater;
        const bool sessionMissing =
            failure.text && failure.text->find("Session not found") != std::string::npos;
        // A 404 whose text contains "Session not found" concerns this session alone. A 404 with
        // other text, or with none, falls through to the next check and counts as unsupported.
        if (failure.status == 400 || (failure.status == 404 && sessionMissing))
            return AckOutcome::sessionRefused;
        if (failure.status == 405 || failure.status == 404)
            return AckOutcome::unsupported;
        return AckOutcome::retryLater;
    } catch (...) {
        return AckOutcome::retryLater;
    }
}

} // namespace

// Joins three views of the same messages by ID: the encrypted body from messages, role and text
// from timeline, and raw as the filter for what may be stored. The items keep the order of
// messages, and a message whose ID is not in raw is left out.
std::vector<DetailCachePersistItem>
SyncCoordinator::persistItems(const std::string& sessionId, const std::vector<SessionMessage>& messages,
                              const std::vector<TimelineMessage>& timeline,
                              const std::vector<SessionMessage>& raw) {
    assertOnStrand();
    std::unordered_map<std::string, TimelineRole> roles;
    roles.reserve(timeline.size());
    for (const auto& row : timeline)
        roles.insert_or_assign(row.id, row.role);
    const auto finals = ResultOnlyText::finalReplyIDs(timeline, !isTurnRunning(sessionId));
    // Only a user's text, a session row or a turn's final reply goes to the search index; an agent's
    // intermediate message is indexed as empty.
    std::unordered_map<std::string, std::string> texts;
    for (const auto& row : timeline) {
        // An undecryptable row gets no entry in texts, so its item's plaintext is left untouched.
        // That differs from an agent's intermediate message, whose plaintext is set to an empty
        // string.
        if (row.role == TimelineRole::undecryptable)
            continue;
        if (row.role == TimelineRole::agent && !finals.contains(row.id))
            texts.insert_or_assign(row.id, std::string());
        else if (!row.text.empty())
            texts.insert_or_assign(row.id, row.text);
    }
    std::unordered_set<std::string> rawIDs;
    rawIDs.reserve(raw.size());
    for (const auto& message : raw)
        rawIDs.insert(message.id);

    std::vector<DetailCachePersistItem> items;
    items.reserve(messages.size());
    for (const auto& message : messages) {
        if (!rawIDs.contains(message.id))
            continue;
        DetailCachePersistItem item;
        item.messageID = message.id;
        item.seq = message.seq;
        item.kind = "text";
        // A message without a timeline row is treated as a session row and so stored as "system".
        auto role = roles.find(message.id);
        item.role = std::string(itemRole(role == roles.end() ? TimelineRole::session : role->second));
        item.createdMs = message.createdAt;
        item.nativeRecordID = message.id;
        item.originLocalID = message.localId;
        // A body that does not decode still yields an item, with size 0. commitDurably stores it
        // but keeps its sequence out of the acknowledgement.
        item.bodyEnc = SessionCrypto::decodeBase64(message.content.c);
        item.sizeBytes = item.bodyEnc ? static_cast<std::int64_t>(item.bodyEnc->size()) : 0;
        if (auto text = texts.find(message.id); text != texts.end())
            item.plaintext = text->second;
        items.push_back(std::move(item));
    }
    return items;
}

void SyncCoordinator::persistMessages(const std::string& sessionId) {
    assertOnStrand();
    // An entry in persistTasks already stands for a coming save. That save reads the window when
    // it runs, so it also covers the change that led to this call.
    if (refusesSaves() || persistTasks.contains(sessionId))
        return;
    if (auto last = lastPersistAt.find(sessionId);
        last != lastPersistAt.end() && clock.now() - last->second < persistDebounce) {
        std::weak_ptr<SyncCoordinator> weak = weak_from_this();
        platform::Sleeper& wait = sleeper;
        persistTasks.insert_or_assign(
            sessionId,
            platform::Runtime::spawn(strand(), [weak, &wait, sessionId]() -> platform::Async<void> {
                if (!co_await wait.sleepUnlessCancelled(persistDebounce))
                    co_return;
                // The engine is locked after the sleep, so a waiting save does not keep it alive.
                auto engine = weak.lock();
                if (!engine)
                    co_return;
                engine->persistMessagesNow(sessionId);
            }));
        return;
    }
    persistMessagesNow(sessionId);
}

// Writes the session's current window without looking at the debounce. The debounce task, the
// commit retry, the end of a running window commit and flushScheduledSaves all come through here.
void SyncCoordinator::persistMessagesNow(const std::string& sessionId) {
    assertOnStrand();
    // A stop waiting for the commits in flight keeps the save (with its debounce, if one is
    // scheduled) and writes it once its wait is over.
    if (stopsWaiting > 0) {
        // try_emplace leaves a scheduled task where it is and otherwise adds an empty handle as a
        // marker. flushScheduledSaves handles both alike, by the session ID.
        persistTasks.try_emplace(sessionId);
        return;
    }
    // Removed before the early returns below, because a leftover entry would make persistMessages
    // refuse later saves for this session.
    persistTasks.erase(sessionId);
    auto raw = rawTimelines.find(sessionId);
    if (raw == rawTimelines.end())
        return;
    // One window commit per session at a time: commits side by side contend for the database, and the
    // one that ends last would leave its older texts over a newer commit's. The window as it is when the
    // running commit ends is written then.
    if (windowCommits.contains(sessionId)) {
        // A set is enough here: however many saves are asked for during the running commit, one
        // more commit follows it.
        windowCommitAgain.insert(sessionId);
        return;
    }
    // The debounce counts from the start of the attempt, even if commitDurably then declines to
    // commit.
    lastPersistAt[sessionId] = clock.now();
    auto open = openTimelines.find(sessionId);
    const std::vector<TimelineMessage> none;
    // The raw window serves as both messages and filter, so nothing is filtered out. Without a
    // token no commit was started, and windowCommits must stay free or later saves would wait for
    // an end that never comes.
    if (auto token = commitDurably(sessionId, raw->second, open == openTimelines.end() ? none : open->second,
                                   raw->second, std::nullopt))
        windowCommits.insert_or_assign(sessionId, *token);
}

// Called at the end of commits that are not window commits as well. The token tells them apart:
// unless it matches the registered one, the running window commit keeps its place.
void SyncCoordinator::windowCommitEnded(const std::string& sessionId, const domain::UUID& token) {
    auto running = windowCommits.find(sessionId);
    if (running == windowCommits.end() || running->second != token)
        return;
    windowCommits.erase(running);
    // After a failure the retry, when one is scheduled, writes the window as it is then.
    if (windowCommitAgain.erase(sessionId) > 0 && !commitRetryTasks.contains(sessionId))
        persistMessagesNow(sessionId);
}

// Starts one commit on the blocking pool and returns its token, or nothing if none was started.
// The outcome arrives later on the strand, in commitSucceeded or commitFailed under the same
// token.
std::optional<domain::UUID> SyncCoordinator::commitDurably(const std::string& sessionId,
                                                           const std::vector<SessionMessage>& messages,
                                                           const std::vector<TimelineMessage>& timeline,
                                                           const std::vector<SessionMessage>& raw,
                                                           const std::optional<DetailCachePage>& page) {
    assertOnStrand();
    if (refusesCommits() || !detailCacheGate->persistsMessages() || messages.empty())
        return std::nullopt;
    // One message whose author is not the machine is enough to mark the session, so the scan stops
    // at the first. It is skipped for sessions already marked and for those without a cached
    // crypto.
    if (!phoneAuthoredSessionIDs.contains(sessionId))
        if (auto crypto = sessionCryptos.find(sessionId); crypto != sessionCryptos.end())
            for (const auto& message : messages)
                if (rowAuthor(message, crypto->second) != RowAuthor::machine) {
                    const bool added = phoneAuthoredSessionIDs.insert(sessionId).second;
                    if (added && phoneAuthoredBackfilled)
                        writeSessionMarkers();
                    break;
                }

    auto items = persistItems(sessionId, messages, timeline, raw);
    std::unordered_set<std::string> readable;
    readable.reserve(timeline.size());
    for (const auto& row : timeline)
        if (!row.isEncryptedPlaceholder && !row.isReceiptOnly)
            readable.insert(row.id);
    // Sequences that may be acknowledged once this commit succeeds. A message needs a readable
    // timeline row, a non-empty body, a sequence of at least 1 and an ID without the history
    // prefix. Others are stored all the same, but their sequence leaves a gap that advanceRelayAck
    // does not cross.
    std::vector<std::int64_t> durableSeqs;
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const auto& item : items) {
        ids.push_back(item.messageID);
        if (readable.contains(item.messageID) && !item.messageID.starts_with(historyRowPrefix) &&
            item.bodyEnc && !item.bodyEnc->empty() && item.seq && *item.seq >= 1)
            durableSeqs.push_back(*item.seq);
    }
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
    const domain::UUID token = makeUUID();

    // The commit blocks on the cache's database, so it runs on the blocking pool; the task itself
    // lives on the strand and holds the engine weakly.
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    auto gate = detailCacheGate;
    // The items are moved only after ids and durableSeqs were drawn from them. The shared pointer
    // lets the task and the blocking work hold the same batch without copying it.
    auto batch = std::make_shared<const std::vector<DetailCachePersistItem>>(std::move(items));
    auto body = [weak, gate, sessionId, batch, page, now, token, ids = std::move(ids),
                 durableSeqs = std::move(durableSeqs)]() -> platform::Async<void> {
        std::exception_ptr failure;
        try {
            // Owns what it reads: the blocking work is not interrupted if this task is cancelled.
            auto committing = platform::Runtime::runBlocking(
                [gate, sessionId, batch, page, now] { gate->commitMessages(sessionId, *batch, page, now); });
            co_await std::move(committing);
        } catch (...) {
            failure = std::current_exception();
        }
        // With the engine gone, the commit has still run to its end; just its bookkeeping is
        // dropped.
        auto engine = weak.lock();
        if (!engine)
            co_return;
        if (failure)
            engine->commitFailed(sessionId, token);
        else
            engine->commitSucceeded(sessionId, token, ids, durableSeqs);
    };
    commitTasks.insert_or_assign(token, platform::SharedTask<void>::start(strand(), std::move(body)));
    return token;
}

// Acknowledging starts here and not in commitDurably, so a sequence counts as durable only after
// its commit returned without error. windowCommitEnded comes last because it may start the
// session's next commit at once.
void SyncCoordinator::commitSucceeded(const std::string& sessionId, const domain::UUID& token,
                                      const std::vector<std::string>& ids,
                                      const std::vector<std::int64_t>& durableSeqs) {
    assertOnStrand();
    commitTasks.erase(token);
    committedMessageIDs[sessionId].insert(ids.begin(), ids.end());
    commitFailures.erase(sessionId);
    if (trimPending.erase(sessionId) > 0)
        trimLiveWindow(sessionId);
    if (!durableSeqs.empty())
        advanceRelayAck(sessionId, durableSeqs);
    windowCommitEnded(sessionId, token);
}

// Schedules a retry that writes the session's window as it is by then, not the batch that failed.
void SyncCoordinator::commitFailed(const std::string& sessionId, const domain::UUID& token) {
    assertOnStrand();
    commitTasks.erase(token);
    // The count runs across commits until commitSucceeded clears it. With a limit of 3, the first
    // three failures may schedule a retry and the fourth does not. A retry already waiting covers
    // further failures too.
    const int failures = ++commitFailures[sessionId];
    if (failures > commitRetryLimit || commitRetryTasks.contains(sessionId)) {
        windowCommitEnded(sessionId, token);
        return;
    }
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    platform::Sleeper& wait = sleeper;
    const auto delay = overridden(commitRetryDelayOverride, commitRetryDelay);
    commitRetryTasks.insert_or_assign(
        sessionId,
        platform::Runtime::spawn(strand(), [weak, &wait, delay, sessionId]() -> platform::Async<void> {
            const bool slept = co_await wait.sleepUnlessCancelled(delay);
            auto engine = weak.lock();
            if (!engine)
                co_return;
            // A cancelled retry was taken out of the map by whoever cancelled it.
            if (!slept)
                co_return;
            // Removed before the new commit starts; if it stayed, a failure of that commit would
            // find a retry apparently waiting and schedule none.
            engine->commitRetryTasks.erase(sessionId);
            if (engine->rawTimelines.contains(sessionId))
                engine->persistMessagesNow(sessionId);
        }));
    // Must follow the insertion above: windowCommitEnded looks in commitRetryTasks and, finding
    // the retry, does not repeat the commit immediately.
    windowCommitEnded(sessionId, token);
}

// Finds the highest sequence reachable without a gap and makes it the session's target. With a
// high water of 7, no target and 8, 9 and 11 pending, b climbs to 9 and stops because 10 is
// missing; 9 becomes the target and 11 waits.
void SyncCoordinator::advanceRelayAck(const std::string& sessionId,
                                      const std::vector<std::int64_t>& durableSeqs) {
    assertOnStrand();
    if (relayAckUnsupported)
        return;
    auto& pending = relayDurableServerSeqs[sessionId];
    pending.insert(durableSeqs.begin(), durableSeqs.end());
    auto highWaterEntry = relayAckHighWater.find(sessionId);
    const std::int64_t highWater = highWaterEntry == relayAckHighWater.end() ? 0 : highWaterEntry->second;
    auto targetEntry = relayAckTarget.find(sessionId);
    // Starts from the target if that is higher, since the sequences up to it were already taken
    // out of pending.
    std::int64_t b =
        std::max(highWater, targetEntry == relayAckTarget.end() ? std::int64_t{0} : targetEntry->second);
    // The bound keeps b + 1 from overflowing. Erasing doubles as the test for whether the next
    // sequence is there.
    while (b < std::numeric_limits<std::int64_t>::max() && pending.erase(b + 1) > 0)
        ++b;
    // Sequences at or below b that were committed again would otherwise take up room under the
    // limit.
    if (b > highWater)
        pending.erase(pending.begin(), pending.upper_bound(b));
    // Drops the highest sequences first, because the lowest ones are needed to close the gap next.
    // A dropped sequence counts again only after another commit reports it.
    while (pending.size() > relayDurableSeqLimit)
        pending.erase(std::prev(pending.end()));
    // This erase ends the life of the set that pending refers to, so pending must not be used
    // below it.
    if (pending.empty())
        relayDurableServerSeqs.erase(sessionId);
    targetEntry = relayAckTarget.find(sessionId);
    if (targetEntry != relayAckTarget.end() ? targetEntry->second >= b : b <= 0)
        return;
    relayAckTarget[sessionId] = b;
    scheduleRelayAck();
}

// Keeps at most one flush waiting. Targets raised during the wait need no task of their own, as
// the flush reads the map when it begins.
void SyncCoordinator::scheduleRelayAck() {
    assertOnStrand();
    if (relayAckUnsupported || relayAckTarget.empty() || relayAckTask)
        return;
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    platform::Sleeper& wait = sleeper;
    const auto delay = overridden(relayAckDebounceOverride, relayAckDebounce);
    relayAckTask = platform::Runtime::spawn(strand(), [weak, &wait, delay]() -> platform::Async<void> {
        if (!co_await wait.sleepUnlessCancelled(delay))
            co_return;
        auto engine = weak.lock();
        if (!engine)
            co_return;
        // Cleared before the flush, so that a target raised while a call is under way can schedule
        // the next one.
        engine->relayAckTask.reset();
        co_await engine->flushRelayAcks();
    });
}

// Sends one cursor per call and picks again from relayAckTarget after each, since commits may
// change the map while a call is awaited. Without a client ID the targets stay for a later flush.
platform::Async<void> SyncCoordinator::flushRelayAcks() {
    assertOnStrand();
    if (relayAckUnsupported)
        co_return;
    const auto clientId = relayClientID ? relayClientID() : std::nullopt;
    if (!clientId || clientId->empty())
        co_return;
    // Holds the sessions refused during this flush, so that a target set again meanwhile does not
    // bring them straight back.
    std::set<std::string> attempted;
    bool running = true;
    while (running && !(co_await platform::taskCancelled())) {
        std::optional<std::pair<std::string, std::int64_t>> next;
        for (const auto& [session, seq] : relayAckTarget) {
            if (attempted.contains(session))
                continue;
            auto high = relayAckHighWater.find(session);
            if (seq <= (high == relayAckHighWater.end() ? 0 : high->second))
                continue;
            // The session with the highest sequence goes first: with targets of 5 and 9, the 9 is
            // sent before the 5.
            if (!next || seq > next->second)
                next.emplace(session, seq);
        }
        if (!next) {
            running = false;
            continue;
        }
        const auto [session, seq] = *next;
        // Handed to the store before the relay is asked, and so whatever the relay answers.
        if (relayCursorStore)
            relayCursorStore->saveAck(session, seq);
        std::exception_ptr failure;
        try {
            std::vector<RelayAckCursor> cursors{RelayAckCursor{session, seq}};
            co_await api.acknowledgeRelayMessages(*clientId, relayClientVersion, std::move(cursors));
        } catch (...) {
            failure = std::current_exception();
        }
        switch (failure ? ackOutcome(failure) : AckOutcome::accepted) {
        case AckOutcome::accepted: {
            relayAckHighWater[session] = seq;
            if (auto pending = relayDurableServerSeqs.find(session);
                pending != relayDurableServerSeqs.end()) {
                pending->second.erase(pending->second.begin(), pending->second.upper_bound(seq));
                if (pending->second.empty())
                    relayDurableServerSeqs.erase(pending);
            }
            // The target may have risen during the call. If 9 was sent and the target is now 12,
            // it stays and a later round sends 12.
            if (auto target = relayAckTarget.find(session);
                target != relayAckTarget.end() && target->second == seq)
                relayAckTarget.erase(target);
            break;
        }
        case AckOutcome::sessionRefused:
            attempted.insert(session);
            // Gives up this target and goes on with the other sessions; the high water is not
            // raised.
            relayAckTarget.erase(session);
            break;
        case AckOutcome::unsupported:
            // From here on advanceRelayAck, scheduleRelayAck and flushRelayAcks return at once, so
            // the collected sequences have no further use.
            relayAckUnsupported = true;
            relayAckTarget.clear();
            relayDurableServerSeqs.clear();
            running = false;
            break;
        case AckOutcome::retryLater:
            // Ends the flush but keeps the targets, which the next scheduled flush takes up again.
            running = false;
            break;
        }
    }
    co_return;
}

// Writes at once what is otherwise delayed: the list cache, the session records if a save is
// scheduled or a checkpoint is due, and the message windows.
void SyncCoordinator::flushPendingPersists() {
    assertOnStrand();
    saveListCacheNow();
    if (sessionRecordsPersistTask) {
        sessionRecordsPersistTask->cancel();
        persistSessionRecordsNow(false);
    } else if (listCheckpointNeeded) {
        persistSessionRecordsNow(false);
    }
    flushScheduledSaves();
}

void SyncCoordinator::flushScheduledSaves() {
    assertOnStrand();
    // The map is moved out first because persistMessagesNow changes persistTasks, which would
    // disturb the loop. While a stop is waiting, it even puts the sessions back as markers for a
    // later flush.
    auto scheduled = std::move(persistTasks);
    persistTasks.clear();
    for (auto& [sessionId, task] : scheduled) {
        task.cancel();
        persistMessagesNow(sessionId);
    }
}

} // namespace zentrova::kit
