// The realtime event loop and the connection loop, the poll of the sessions the user looks at with the
// socket's delivery proof, the self-healing reconnect and the recovery after a send. The socket usually
// delivers every new message of an open session, but it drops out and can miss some; the poll and the
// reconnect work keep the open timelines complete anyway.

#include "kit/SyncEngine/SyncLiveEvents.hpp"

#include "kit/Sync/SyncRealtimeTransport.hpp"
#include "kit/SyncEngine/SyncConnection.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/SyncEngine/SyncTaskHandles.hpp"

#include <boost/asio/this_coro.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace zentrova::kit {

namespace {

// The break and the return after the switch make offline the fallback, so a kind outside the three
// cases would also be shown as offline with its reason.
SyncConnectionState shownState(const RealtimeConnectionState& raw) {
    switch (raw.kind) {
    case RealtimeConnectionState::Kind::connected:
        return SyncConnectionState::connected();
    case RealtimeConnectionState::Kind::connecting:
        return SyncConnectionState::connecting();
    case RealtimeConnectionState::Kind::disconnected:
        break;
    }
    return SyncConnectionState::offline(raw.reason);
}

// Compared with a strict less-than: a session opened 119 seconds before the pass is polled, one
// opened exactly 120 seconds before is not.
constexpr std::chrono::seconds recentAccessWindow{120};
constexpr std::chrono::seconds focusedSocketFreshness{5};
constexpr std::chrono::seconds otherSocketFreshness{30};
// Grace for an echo still on its way; at exactly 3 seconds the send does not yet count against the
// socket.
constexpr std::chrono::seconds unconfirmedSendAge{3};

} // namespace

SyncLiveEvents::SyncLiveEvents(Dependencies dependencies, Limits bounds)
    : port(dependencies.port)
    , actor(dependencies.strand)
    , connection(dependencies.connection)
    , clock(dependencies.clock)
    , sleeper(dependencies.sleeper)
    , limits(bounds) {}

void SyncLiveEvents::assertOnStrand() const {
    sync_tasks::requireStrand(actor, "live events");
}

platform::Async<void> SyncLiveEvents::runEvents() {
    assertOnStrand();
    auto events = port.realtime().eventStream();
    bool running = true;
    while (running) {
        auto event = co_await events.next();
        // Checked after the wait, so an event that arrives once the task is cancelled is dropped
        // instead of applied.
        running = event.has_value() && !(co_await platform::taskCancelled());
        if (!running)
            break;
        std::exception_ptr failure;
        try {
            // Awaiting here keeps arrival order: the next event is not taken from the stream until
            // this one's effects are in place.
            co_await port.handle(std::move(*event));
        } catch (...) {
            failure = std::current_exception();
        }
        // One event that fails to apply must not end the loop for the rest of the run.
        if (failure && SyncCoordinator::isCancellation(failure))
            std::rethrow_exception(failure);
    }
    co_return;
}

platform::Async<void> SyncLiveEvents::runConnectionStates() {
    assertOnStrand();
    auto states = port.realtime().connectionStates();
    // Only the first `connected` after the loop starts, or after any other report, runs the reconnect.
    bool lastWasConnected = false;
    // Two flags are needed because the connected time lives in the shared connection object.
    // lastWasConnected decides when a connected report finds no such time, reconnectHandled when
    // it finds one already set, for example on the loop's first report. For the reports connected,
    // connected, disconnected, connected, the reconnect work runs on the first and the fourth.
    bool reconnectHandled = false;
    bool running = true;
    while (running) {
        auto state = co_await states.next();
        running = state.has_value() && !(co_await platform::taskCancelled());
        if (!running)
            break;
        // One reading of the clock serves both the shown state and the up or down time, so the two
        // agree for this report.
        const Date now = clock.now();
        port.showConnection(connection.ingest(shownState(*state), now));
        connection.scheduleFlip();
        if (state->isConnected()) {
            bool reconnects = false;
            if (!connection.connectedAt()) {
                connection.markConnected(now);
                port.publish();
                // A missing connected time alone does not mean a return: if the previous report
                // was connected too, the time is only set again.
                reconnects = !lastWasConnected;
            } else if (reconnectHandled) {
                port.publish();
            } else {
                connection.markConnected(now);
                port.publish();
                reconnects = true;
            }
            if (reconnects) {
                std::exception_ptr failure;
                try {
                    // The connected state is already published, so the user sees it while this
                    // work runs. The loop takes no further report until the work ends.
                    co_await port.reconnected();
                } catch (...) {
                    failure = std::current_exception();
                }
                if (failure && SyncCoordinator::isCancellation(failure))
                    std::rethrow_exception(failure);
                // Also reached when the work failed with something other than a cancellation, so
                // repeated connected reports do not run it again; the next run needs a different
                // state in between.
                reconnectHandled = true;
            }
            lastWasConnected = true;
        } else {
            connection.markNotConnected(now);
            port.channelDown();
            port.publish();
            lastWasConnected = false;
            reconnectHandled = false;
        }
    }
    co_return;
}

platform::Async<void> SyncLiveEvents::runPoll() {
    assertOnStrand();
    const auto interval =
        pollIntervalOverride ? std::chrono::nanoseconds(*pollIntervalOverride) : limits.pollInterval;
    bool running = true;
    while (running) {
        // Sleeping comes first, so the first poll happens one interval after the start. The
        // interval counts from the end of a pass, and passes therefore never overlap within this
        // loop.
        co_await sleeper.sleepUnlessCancelled(interval);
        running = !(co_await platform::taskCancelled());
        if (running)
            co_await pollOpenSessions(clock.now());
    }
    co_return;
}

platform::Async<void> SyncLiveEvents::pollOpenSessions(Date now) {
    assertOnStrand();
    if (!connection.appActive() || (co_await platform::taskCancelled()))
        co_return;
    // The ids are copied before the first catch-up, because accessed or forgetSession may change
    // the map and the focus while a catch-up is suspended. The focused session goes first, however
    // long ago it was opened, and is skipped in the map walk so it is not polled twice.
    std::vector<std::string> candidates;
    if (focusedSessionID)
        candidates.push_back(*focusedSessionID);
    for (const auto& [id, at] : lastAccessAt)
        if ((!focusedSessionID || id != *focusedSessionID) && now - at < recentAccessWindow)
            candidates.push_back(id);
    for (const auto& id : candidates) {
        // Asked again for each candidate, since the app may leave the foreground or the task be
        // cancelled during the previous catch-up.
        if (!connection.appActive() || (co_await platform::taskCancelled()))
            break;
        if (!port.isOpen(id) || socketProvesDelivery(id, now))
            continue;
        // Comparing the sequence around the catch-up shows whether it brought anything: 40 before
        // and 42 after means new messages, 40 and 40 means the socket had missed nothing.
        const std::int64_t before = port.lastSequence(id);
        co_await port.catchUp(id);
        const std::int64_t after = port.lastSequence(id);
        // The poll found messages the socket did not deliver.
        if (connection.appActive() && after > before)
            co_await socketMissedMessages();
    }
    co_return;
}

bool SyncLiveEvents::socketProvesDelivery(const std::string& sessionId, Date now) const {
    assertOnStrand();
    const auto connectedAt = connection.connectedAt();
    if (!std::holds_alternative<SyncConnectionState::Connected>(port.shownConnection().value) || !connectedAt)
        return false;
    // A message from before the current connection came over an earlier one and says nothing about
    // this one.
    auto live = lastMessageEventAt.find(sessionId);
    if (live == lastMessageEventAt.end() || live->second < *connectedAt)
        return false;
    // The focused session gets the tighter limit: with its last live message 6 seconds ago it is
    // polled, while another session at the same age still counts as delivered.
    const auto limit = focusedSessionID && *focusedSessionID == sessionId
                           ? std::chrono::duration_cast<Date::duration>(focusedSocketFreshness)
                           : std::chrono::duration_cast<Date::duration>(otherSocketFreshness);
    if (!(now - live->second < limit))
        return false;
    // A send the relay confirmed a while ago whose echo the socket has not brought disproves it.
    if (auto sent = port.lastPostDeliveredAt(sessionId);
        sent && *sent > live->second && now - *sent > unconfirmedSendAge)
        return false;
    return true;
}

platform::Async<void> SyncLiveEvents::socketMissedMessages() {
    assertOnStrand();
    if (port.shownConnection() != SyncConnectionState::connected())
        co_return;
    const Date now = clock.now();
    if (lastSelfHealReconnectAt && now - *lastSelfHealReconnectAt < limits.selfHealSpacing)
        co_return;
    // Stamped before the await, so a second call arriving while the request is pending already
    // falls under the spacing.
    lastSelfHealReconnectAt = now;
    ++selfHealReconnectCount;
    co_await port.realtime().requestReconnect(ReconnectTrigger::selfHeal());
}

platform::Async<void> SyncLiveEvents::connectivityRecovered(std::string except) {
    assertOnStrand();
    // The channel is asked to return before the catch-ups, which run whether or not a reconnect
    // was needed.
    if (!connection.connectedAt())
        co_await port.realtime().requestReconnect(ReconnectTrigger::sendRecovery());
    // The ids are collected up front, so sessions opened or closed during the catch-ups do not
    // alter the list being walked.
    std::vector<std::string> open;
    for (auto& id : port.openSessionIDs())
        if (id != except)
            open.push_back(std::move(id));
    for (const auto& id : open)
        co_await port.catchUp(id);
}

void SyncLiveEvents::messageArrived(const std::string& sessionId, Date at) {
    assertOnStrand();
    // This time is what socketProvesDelivery measures; without an entry here a session is never
    // taken as delivered.
    lastMessageEventAt[sessionId] = at;
}

void SyncLiveEvents::accessed(const std::string& sessionId, Date at) {
    assertOnStrand();
    lastAccessAt.insert_or_assign(sessionId, at);
}

void SyncLiveEvents::focus(std::optional<std::string> sessionId) {
    assertOnStrand();
    focusedSessionID = std::move(sessionId);
}

const std::optional<std::string>& SyncLiveEvents::focusedSession() const {
    assertOnStrand();
    return focusedSessionID;
}

void SyncLiveEvents::forgetSession(const std::string& sessionId) {
    assertOnStrand();
    lastMessageEventAt.erase(sessionId);
    if (focusedSessionID == sessionId)
        focusedSessionID.reset();
    lastAccessAt.erase(sessionId);
}

// Clears the focus only. Access and message times stay, and the loops end through cancellation or
// the end of their streams, not through this call.
void SyncLiveEvents::stop() {
    assertOnStrand();
    focusedSessionID.reset();
}

} // namespace zentrova::kit
