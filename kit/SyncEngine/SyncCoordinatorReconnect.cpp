// Reconnect work and the catch-up pass of an open session (the catch-up tasks, their retries and the
// follow-ups are SyncCatchUp's, reached through the port at the end; the poll of the sessions the user
// looks at is SyncLiveEvents'). The socket usually delivers every new message of an open session, but
// it drops out and can miss some; these passes keep the open timelines complete anyway.

#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/SyncEngine/SyncTaskHandles.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <array>

namespace zentrova::kit {

namespace {

std::int64_t reconnectWallMs(const platform::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

/// One page of a session's messages; nothing when the request failed (or was cancelled).
platform::Async<std::optional<MessagePage>> reconnectPage(PeltoAPI api, std::string sessionId,
                                                          MessageQuery query, int limit,
                                                          std::optional<std::int64_t> maxBytes) {
    std::optional<MessagePage> page;
    try {
        page = co_await api.messages(std::move(sessionId), query, limit, maxBytes);
    } catch (...) {
        // The pass decides what a failed page means.
        page.reset();
    }
    co_return page;
}

} // namespace

platform::Async<void> SyncCoordinator::handleReconnect() {
    assertOnStrand();
    terminalStatusHub->notifyAll();
    // Silence and offline time of the computers count afresh from the reconnect.
    const std::int64_t now = machineClockOverride ? *machineClockOverride : reconnectWallMs(clock);
    for (auto& [id, stamp] : machineHeartbeatLocal)
        stamp = now;
    for (auto& [id, stamp] : machineOfflineSince)
        stamp = now;
    rebuildMachines();
    co_await realtime->setAppState(connection.appActive());

    std::vector<std::string> open;
    for (const auto& [id, rows] : openTimelines)
        open.push_back(id);
    std::vector<std::string> pending = detailCacheGate->pendingOpenSessionIDs();
    if (pending.size() > reconnectPendingOpens)
        pending.resize(reconnectPendingOpens);

    // One group of concurrent children; the reconnect goes on once every one has ended.
    std::vector<platform::SharedTask<void>> children;
    auto keep = shared_from_this();
    std::function<platform::Async<void>()> refresh = [keep]() -> platform::Async<void> {
        co_await keep->refreshAll(RefreshReason::automatic);
    };
    children.push_back(platform::SharedTask<void>::start(strand(), refresh));
    for (const auto& id : open) {
        std::function<platform::Async<void>()> catchUpChild = [keep, id]() -> platform::Async<void> {
            co_await keep->catchUp(id);
        };
        children.push_back(platform::SharedTask<void>::start(strand(), catchUpChild));
    }
    for (const auto& id : pending) {
        if (openTimelines.contains(id))
            continue;
        std::function<platform::Async<void>()> openChild = [keep, id]() -> platform::Async<void> {
            try {
                co_await keep->openSession(id);
            } catch (...) {
                // A session that does not open now is opened when the user comes to it.
            }
        };
        children.push_back(platform::SharedTask<void>::start(strand(), openChild));
    }
    std::exception_ptr left;
    for (const auto& child : children) {
        try {
            co_await child.result();
        } catch (...) {
            if (!left && isCancellation(std::current_exception()))
                left = std::current_exception();
        }
        if (left)
            break;
    }
    if (left) {
        for (const auto& child : children)
            child.cancel();
        std::rethrow_exception(left);
    }

    restartFlushLoopsAfterReconnect();
    requeueTransientFailures();
    co_await flushOutboxes();
    // Computer renames that gave up are tried again on the new connection.
    machineNameGaveUp.clear();
    machineNameFailures.clear();
    co_await flushQueuedMachineNames();
}

platform::Async<void> SyncCoordinator::catchUp(std::string sessionId) {
    assertOnStrand();
    co_await catchUps.catchUp(std::move(sessionId));
}

void SyncCoordinator::scheduleCatchUp(const std::string& sessionId) {
    assertOnStrand();
    catchUps.schedule(sessionId);
}

platform::Async<bool> SyncCoordinator::pullAfterLastSequence(std::string sessionId) {
    assertOnStrand();
    if (!detailCacheGate->shouldFetch(sessionId))
        co_return true;
    const std::optional<SessionCrypto> crypto = this->crypto(sessionId);
    if (!crypto)
        co_return true;
    auto current = [this, &crypto, &sessionId] { return stillUses(*crypto, sessionId); };
    auto merge = [this, &crypto, &sessionId](const std::vector<SessionMessage>& incoming) {
        std::vector<TimelineMessage> rows;
        std::vector<SessionMessage> raw;
        if (auto open = openTimelines.find(sessionId); open != openTimelines.end())
            rows = std::move(open->second);
        if (auto found = rawTimelines.find(sessionId); found != rawTimelines.end())
            raw = std::move(found->second);
        TimelineMerge merged = mergeTimeline(std::move(rows), std::move(raw), incoming, *crypto);
        openTimelines[sessionId] = std::move(merged.timeline);
        rawTimelines[sessionId] = std::move(merged.raw);
    };
    auto wrapUp = [this, &current, &sessionId] {
        if (!current())
            return;
        persistMessages(sessionId);
        reconcileOutboxWithServer(sessionId);
        overlayOutbox(sessionId);
        rebuildApprovalsAndSessions();
    };
    auto rawCount = [this, &sessionId]() -> std::size_t {
        auto found = rawTimelines.find(sessionId);
        return found == rawTimelines.end() ? 0 : found->second.size();
    };
    const PeltoAPI client = api;
    const MessageQuery newestQuery = MessageQuery::beforeSeq(catchUpNewestBeforeSeq);
    const auto newestLimit = static_cast<int>(catchUpNewestPageLimit);
    const auto forwardLimit = static_cast<int>(catchUpForwardPageLimit);

    const std::int64_t last = lastSequence.contains(sessionId) ? lastSequence[sessionId] : 0;
    std::int64_t cursor = last;
    bool jumped = false;
    bool changed = false;
    if (last > 0) {
        if (co_await platform::taskCancelled())
            co_return false;
    } else {
        // Far behind or never read: the newest messages show before the history is filled in.
        const std::optional<MessagePage> newest =
            co_await reconnectPage(client, sessionId, newestQuery, newestLimit, catchUpNewestPageBytes);
        const bool cancelled = co_await platform::taskCancelled();
        bool merged = false;
        if (newest && !cancelled && newest->messagesHasMore() == true && !newest->messages().empty() &&
            current()) {
            merge(newest->messages());
            overlayOutbox(sessionId);
            publish();
            merged = true;
        }
        jumped = merged;
        changed = merged;
        if (cancelled) {
            if (merged)
                wrapUp();
            co_return false;
        }
    }

    bool running = true;
    bool result = true;
    while (running) {
        const std::optional<MessagePage> page = co_await reconnectPage(
            client, sessionId, MessageQuery::afterSeq(cursor), forwardLimit, std::nullopt);
        if (!page) {
            if (changed)
                wrapUp();
            result = false;
            break;
        }
        if ((co_await platform::taskCancelled()) || !current()) {
            if (changed)
                wrapUp();
            result = true;
            break;
        }
        const std::vector<SessionMessage>& messages = page->messages();
        std::optional<std::int64_t> holeUpper;
        std::int64_t maxSeq = cursor;
        if (!messages.empty()) {
            std::int64_t minSeq = messages.front().seq;
            maxSeq = messages.front().seq;
            for (const auto& message : messages) {
                minSeq = std::min(minSeq, message.seq);
                maxSeq = std::max(maxSeq, message.seq);
            }
            if (RelayGap::isHole(cursor, minSeq))
                holeUpper = minSeq;
        }
        const std::size_t rawBefore = rawCount();
        merge(messages);
        const bool pageChanged = rawCount() != rawBefore;
        trimLiveWindow(sessionId);
        // The trim drops committed rows only: a window over its bound commits what it holds (as
        // often as the save's spacing lets it) and the commit's success trims it again, so a session
        // far behind does not hold its whole history in memory until the pass ends.
        if (trimPending.contains(sessionId))
            persistMessages(sessionId);
        const std::int64_t newCursor = std::max(maxSeq, cursor);
        // Live messages may have raised the sequence meanwhile; a catch-up only ever raises it.
        auto [stored, added] = lastSequence.try_emplace(sessionId, 0);
        stored->second = std::max(stored->second, newCursor);
        if (holeUpper)
            noteServerGap(sessionId, cursor, *holeUpper);

        const bool hasMore = page->messagesHasMore() == true;
        if (hasMore && cursor >= 1 && !jumped) {
            // More than one page behind: the newest page first, then the rest forward.
            const std::optional<MessagePage> newest =
                co_await reconnectPage(client, sessionId, newestQuery, newestLimit, catchUpNewestPageBytes);
            if (!newest) {
                const bool anyChange = changed || pageChanged;
                if (maxSeq > cursor) {
                    jumped = true;
                    changed = anyChange;
                    cursor = newCursor;
                    if (co_await platform::taskCancelled()) {
                        if (anyChange)
                            wrapUp();
                        result = false;
                        break;
                    }
                    continue;
                }
                if (anyChange) {
                    co_await scanRelayGaps(sessionId);
                    wrapUp();
                }
                result = true;
                break;
            }
            if ((co_await platform::taskCancelled()) || !current()) {
                if (changed || pageChanged)
                    wrapUp();
                result = true;
                break;
            }
            merge(newest->messages());
            overlayOutbox(sessionId);
            publish();
            if (maxSeq <= cursor) {
                co_await scanRelayGaps(sessionId);
                wrapUp();
                result = true;
                break;
            }
            jumped = true;
            changed = true;
            cursor = newCursor;
            if (co_await platform::taskCancelled()) {
                wrapUp();
                result = false;
                break;
            }
            continue;
        }
        if (hasMore && maxSeq > cursor) {
            changed = changed || pageChanged;
            cursor = newCursor;
            if (co_await platform::taskCancelled()) {
                if (changed)
                    wrapUp();
                result = false;
                break;
            }
            continue;
        }
        if (pageChanged || changed) {
            co_await scanRelayGaps(sessionId);
            wrapUp();
        }
        result = true;
        running = false;
    }
    co_return result;
}

void SyncCoordinator::scheduleCatchUpRetry(const std::string& sessionId) {
    assertOnStrand();
    catchUps.scheduleRetry(sessionId);
}

void SyncCoordinator::scheduleFollowUpCatchUps() {
    assertOnStrand();
    catchUps.scheduleFollowUps();
}

// ---- The catch-up's port ----

std::weak_ptr<void> SyncCoordinator::CatchUpPort::owner() {
    return engine.weak_from_this();
}

platform::Async<bool> SyncCoordinator::CatchUpPort::pull(std::string sessionId) {
    return engine.pullAfterLastSequence(std::move(sessionId));
}

void SyncCoordinator::CatchUpPort::caughtUp(const std::string& sessionId) {
    // A complete catch-up has bridged any hole a join left.
    engine.bridgeIncomplete.erase(sessionId);
}

std::vector<std::string> SyncCoordinator::CatchUpPort::openSessionIDs() {
    std::vector<std::string> open;
    for (const auto& [id, rows] : engine.openTimelines)
        open.push_back(id);
    return open;
}

} // namespace zentrova::kit
