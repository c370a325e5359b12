/*
 * Turns a realtime connection into bare ticks that tell a consumer to read the conversation again.
 * For each stream, `live` makes a strand and spawns `feed`, which checks the account, creates a
 * client and starts one watcher for connection states and one for events. The feed then waits
 * until either watcher ends or it is cancelled itself. Closing runs in a separate task that stops
 * both watchers before it disconnects the client. A tick carries no content, so the consumer has
 * to fetch what changed.
 */
#include "app/SessionsWindow/SelectedConversationChanges.hpp"

#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <stdexcept>

namespace zentrova::app {

using platform::Async;

namespace {

/// Ends the stream however the feed leaves.
struct Finishing {
    ConversationTickStream::Producer out;
    // Runs on every exit of `feed`, the early return for a foreign account included, so a consumer
    // is not left waiting on a stream without a source.
    ~Finishing() { out.finish(); }
};

Async<void> watchStates(std::shared_ptr<kit::PeltoRealtime::StateStream> states,
                        ConversationTickStream::Producer out) {
    for (;;) {
        co_await platform::throwIfCancelled();
        auto state = co_await states->next();
        if (!state)
            co_return;
        // Each connected state ticks, the first as well as those after a reconnection; other
        // states are passed over.
        if (state->isConnected())
            out.tick();
    }
}

Async<void> watchEvents(std::shared_ptr<kit::PeltoRealtime::EventStream> events, std::string sessionID,
                        ConversationTickStream::Producer out) {
    for (;;) {
        co_await platform::throwIfCancelled();
        auto event = co_await events->next();
        if (!event)
            co_return;
        // An event that names no session gives nullopt, which never equals the id, so it causes no
        // tick.
        if (SelectedConversationChanges::changedSession(*event) == sessionID)
            out.tick();
    }
}

/// Cancels both watchers, waits for them to end and disconnects the client; runs on a task of its
/// own so that a cancelled feed still closes its connection.
Async<void> close(std::shared_ptr<kit::PeltoRealtime> client, platform::TaskHandle states,
                  platform::TaskHandle events, std::shared_ptr<platform::OneShotEvent> statesDone,
                  std::shared_ptr<platform::OneShotEvent> eventsDone) {
    // The order matters: both watchers are told to stop, then awaited, and only then is the client
    // disconnected, so neither is still reading its stream at that point. The events are set by
    // the watchers' completion callbacks.
    states.cancel();
    events.cancel();
    co_await statesDone->wait();
    co_await eventsDone->wait();
    co_await client->disconnect();
}

// The parameters are taken by value so that they live in the coroutine's own frame across
// suspensions. `diagnostics` is dereferenced and must not be null; `live` passes the address of a
// reference.
Async<void> feed(platform::Executor strand, ConversationTickStream::Producer out,
                 AccountTranscriptVersion version, SelectedConversationChanges::ContextSource context,
                 SelectedConversationChanges::RealtimeFactory make, kit::PeltoDiagnostics* diagnostics) {
    Finishing finishing{out};
    co_await platform::throwIfCancelled();
    auto account = context ? context() : std::nullopt;
    // A version from another server, account or computer ends the feed before a client is made:
    // the stream finishes without a tick.
    if (!account || version.server != account->serverURL || version.account != account->contentPublicKey ||
        version.machine != account->machineId)
        co_return;
    auto client = make(SelectedConversationChanges::configuration(*account, *diagnostics));
    // Both streams are taken and their watchers spawned before `connect`, so the first connected
    // state and early events already have a reader.
    auto states = std::make_shared<kit::PeltoRealtime::StateStream>(client->connectionState());
    auto events = std::make_shared<kit::PeltoRealtime::EventStream>(client->events());
    auto firstEnded = std::make_shared<platform::OneShotEvent>();
    auto statesDone = std::make_shared<platform::OneShotEvent>();
    auto eventsDone = std::make_shared<platform::OneShotEvent>();
    auto stateWatcher = platform::Runtime::spawn(
        strand, [states, out]() { return watchStates(states, out); },
        [firstEnded, statesDone](std::exception_ptr) {
            statesDone->set();
            firstEnded->set();
        });
    auto eventWatcher = platform::Runtime::spawn(
        strand, [events, id = version.id, out]() { return watchEvents(events, id, out); },
        [firstEnded, eventsDone](std::exception_ptr) {
            eventsDone->set();
            firstEnded->set();
        });
    // No exception goes further than this block, so the closing task below is spawned however the
    // wait ends.
    try {
        co_await client->connect();
        co_await firstEnded->wait();
    } catch (...) {
        // Cancelled: the consumer stopped consuming.
    }
    // The closing task is not awaited, so the stream may finish before the client has
    // disconnected. The lambda's copies keep the client, the task handles and the events available
    // to it after the feed is gone.
    platform::Runtime::spawn(strand, [client, stateWatcher, eventWatcher, statesDone, eventsDone]() {
        return close(client, stateWatcher, eventWatcher, statesDone, eventsDone);
    });
}

} // namespace

kit::PeltoRealtimeConfiguration
SelectedConversationChanges::configuration(const UsageAccountContext& account,
                                           kit::PeltoDiagnostics& diagnostics) {
    kit::PeltoRealtimeConfiguration c;
    c.endpoint = account.serverURL;
    c.token = account.token;
    c.peltoClient = clientName;
    c.initialAppState = "background";
    c.rpcTimeout = std::chrono::seconds(50);
    c.authSession = nullptr;
    c.diagnostics = &diagnostics;
    c.livenessProbeInterval = std::chrono::seconds(8);
    c.livenessProbeTimeout = std::chrono::seconds(4);
    c.connectStallTimeout = std::chrono::seconds(6);
    return c;
}

// Creation and deletion count as changes just like messages and updates. Each kind keeps the id in
// a different member, hence the separate branches.
std::optional<std::string> SelectedConversationChanges::changedSession(const kit::RealtimeEvent& event) {
    using E = kit::RealtimeEvent;
    if (auto* e = event.as<E::NewMessage>())
        return e->sessionId;
    if (auto* e = event.as<E::NewSession>())
        return e->snapshot.id;
    if (auto* e = event.as<E::UpdateSession>())
        return e->id;
    if (auto* e = event.as<E::DeleteSession>())
        return e->sessionId;
    if (auto* e = event.as<E::SessionEventOccurred>())
        return e->event.sessionId;
    return std::nullopt;
}

SelectedConversationChanges SelectedConversationChanges::live(ContextSource context, Lister lister,
                                                              platform::Executor pool,
                                                              RealtimeFactory realtime,
                                                              kit::PeltoDiagnostics& diagnostics) {
    // Checked here so that a missing factory shows up at setup and not inside a background feed.
    // An empty `context` is accepted; its feeds end at once.
    if (!realtime)
        throw std::invalid_argument("the conversation's change feed needs a realtime client factory");
    SelectedConversationChanges changes;
    changes.stream = [context = std::move(context), pool = std::move(pool), realtime = std::move(realtime),
                      diagnostics = &diagnostics](AccountTranscriptVersion version) {
        ConversationTickStream ticks;
        auto out = ticks.producer();
        // The feed, its watchers and its closing share one strand, so that a cancellation never races
        // with the task it cancels.
        auto strand = platform::Runtime::makeStrand(pool);
        // The lambda is no coroutine itself: it copies its captures into the parameters of `feed`,
        // so the running feed does not depend on the lambda staying alive.
        ticks.attach(platform::Runtime::spawn(
            strand, [strand, out, version, context, realtime, diagnostics]() -> Async<void> {
                return feed(strand, out, version, context, realtime, diagnostics);
            }));
        return ticks;
    };
    // This lambda is a coroutine and reads `lister` from its own closure, so `list` must stay
    // alive until a call to it has finished. An empty lister gives nullopt, the same answer as a
    // daemon that could not be asked.
    changes.list = [lister = std::move(lister)]() -> Async<std::optional<std::vector<DaemonSessionChild>>> {
        if (!lister)
            co_return std::nullopt;
        co_return co_await lister();
    };
    return changes;
}

} // namespace zentrova::app
