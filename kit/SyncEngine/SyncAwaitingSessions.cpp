// The holding area for live messages of sessions not known yet, and the fetches that look for them.

#include "kit/SyncEngine/SyncAwaitingSessions.hpp"

#include "kit/SyncEngine/SyncTaskHandles.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace zentrova::kit {

namespace {

/// Waits before the held-message fetches one to three.
constexpr std::array<std::chrono::milliseconds, 3> awaitingFetchDelays{
    std::chrono::milliseconds(0), std::chrono::milliseconds(350), std::chrono::milliseconds(2000)};

// Counts the ciphertext alone; ids and the other fields do not weigh against bytesLimit.
std::size_t heldBytes(const std::vector<SessionMessage>& held) {
    std::size_t total = 0;
    for (const auto& message : held)
        total += message.content.c.size();
    return total;
}

} // namespace

SyncAwaitingSessions::SyncAwaitingSessions(Dependencies dependencies, Limits bounds)
    : port(dependencies.port)
    , actor(dependencies.strand)
    , sleeper(dependencies.sleeper)
    , limits(bounds) {}

void SyncAwaitingSessions::assertOnStrand() const {
    sync_tasks::requireStrand(actor, "held messages");
}

void SyncAwaitingSessions::hold(const std::string& sessionId, const SessionMessage& message) {
    assertOnStrand();
    // A full area turns new sessions away rather than evicting one that waits: with
    // limits.sessions at 4, a fifth id is ignored while the four held ones still take messages.
    if (!awaitingSession.contains(sessionId) && awaitingSession.size() >= limits.sessions)
        return;
    std::vector<SessionMessage> held;
    if (auto found = awaitingSession.find(sessionId); found != awaitingSession.end())
        held = found->second;
    auto same = std::find_if(held.begin(), held.end(), [&message](const SessionMessage& candidate) {
        return candidate.id == message.id;
    });
    if (same != held.end()) {
        // Equal times count as newer, so of two such copies the one that came last stays.
        if (message.updatedAt < same->updatedAt)
            return;
        held.erase(same);
    }
    held.push_back(message);
    std::stable_sort(held.begin(), held.end(),
                     [](const SessionMessage& a, const SessionMessage& b) { return a.seq < b.seq; });
    // Sheds the lowest seq first until both limits hold: with messagesLimit 3 and seqs 5, 6, 7, 9
    // the 5 goes. A message above bytesLimit on its own empties the list.
    while (!held.empty() && (held.size() > limits.messagesLimit || heldBytes(held) > limits.bytesLimit))
        held.erase(held.begin());
    awaitingSession[sessionId] = std::move(held);
    // One series serves all messages of the session; later ones just join the list.
    if (awaitingSessionTasks.contains(sessionId))
        return;

    std::weak_ptr<void> weak = port.owner();
    platform::Sleeper* wait = &sleeper;
    std::function<platform::Async<void>()> waiter = [this, weak, wait, sessionId]() -> platform::Async<void> {
        const std::vector<std::string> fetchIDs{sessionId};
        // The first fetch starts at once, the second 350 ms after the first returned, the third 2
        // s after the second returned.
        for (const auto delay : awaitingFetchDelays) {
            if (delay.count() > 0 && !(co_await wait->sleepUnlessCancelled(delay)))
                co_return;
            if (co_await platform::taskCancelled())
                co_return;
            {
                auto engine = weak.lock();
                if (!engine)
                    co_return;
                co_await port.fetchSessionsByID(fetchIDs);
            }
            // If take or drop ran during the fetch, this task was cancelled. Going on could reach
            // the drop below and erase messages held anew under the same id.
            if (co_await platform::taskCancelled())
                co_return;
        }
        auto engine = weak.lock();
        if (!engine)
            co_return;
        // The session never came: its held messages go.
        drop(sessionId);
    };
    awaitingSessionTasks.insert_or_assign(sessionId, platform::Runtime::spawn(actor.strand(), waiter));
}

bool SyncAwaitingSessions::holds(const std::string& sessionId) const {
    assertOnStrand();
    return awaitingSession.contains(sessionId);
}

std::vector<SessionMessage> SyncAwaitingSessions::take(const std::string& sessionId) {
    assertOnStrand();
    auto held = awaitingSession.find(sessionId);
    if (held == awaitingSession.end())
        return {};
    // Touches only the task map, so the iterator into the message map stays valid. With both
    // entries gone, a later hold of this id starts a new list and a new series.
    sync_tasks::removeAndCancel(awaitingSessionTasks, sessionId);
    std::vector<SessionMessage> messages = std::move(held->second);
    awaitingSession.erase(held);
    return messages;
}

void SyncAwaitingSessions::drop(const std::string& sessionId) {
    assertOnStrand();
    sync_tasks::removeAndCancel(awaitingSessionTasks, sessionId);
    awaitingSession.erase(sessionId);
}

void SyncAwaitingSessions::clear() {
    assertOnStrand();
    sync_tasks::cancelAll(awaitingSessionTasks);
    awaitingSession.clear();
}

} // namespace zentrova::kit
