// The connection's display grace and its wake-up, its up and down times, and the app's time in front.

#include "kit/SyncEngine/SyncConnection.hpp"

#include "kit/SyncEngine/SyncTaskHandles.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zentrova::kit {

SyncConnection::SyncConnection(Dependencies dependencies)
    : port(dependencies.port)
    , actor(dependencies.strand)
    , clock(dependencies.clock)
    , sleeper(dependencies.sleeper) {}

void SyncConnection::assertOnStrand() const {
    sync_tasks::requireStrand(actor, "connection state");
}

const SyncConnectionState& SyncConnection::ingest(const SyncConnectionState& raw, Date now) {
    assertOnStrand();
    return connectionDisplay.ingest(raw, now);
}

const SyncConnectionState& SyncConnection::evaluate(Date now) {
    assertOnStrand();
    return connectionDisplay.evaluate(now);
}

// Arms at most one wake-up. The old task is cancelled and dropped before the flip date is read, so
// a drop that has ended leaves no stale wake-up behind.
void SyncConnection::scheduleFlip() {
    assertOnStrand();
    if (connectionFlipTask)
        connectionFlipTask->cancel();
    connectionFlipTask.reset();
    const auto flip = connectionDisplay.flipDate();
    if (!flip)
        return;
    // A flip date already reached gives a zero delay instead of a negative one: a flip due 2 s ago
    // sleeps 0 ns, one due in 3 s sleeps 3 s.
    const auto delay = std::max(std::chrono::nanoseconds(0),
                                std::chrono::duration_cast<std::chrono::nanoseconds>(*flip - clock.now()));
    // The task captures plain pointers and the weak owner instead of `this`, because it can still
    // be asleep when the engine is released.
    std::weak_ptr<void> weak = port.owner();
    platform::Sleeper* wait = &sleeper;
    SyncConnectionPort* target = &port;
    connectionFlipTask =
        platform::Runtime::spawn(actor.strand(), [weak, wait, target, delay]() -> platform::Async<void> {
            const bool slept = co_await wait->sleepUnlessCancelled(delay);
            if (!slept)
                co_return;
            // The lock keeps the engine alive for the length of the call; `target` is used only
            // once it succeeded.
            if (auto engine = weak.lock())
                target->connectionFlipDue();
        });
}

std::optional<SyncConnection::Date> SyncConnection::connectedAt() const {
    assertOnStrand();
    return connectedAtTime;
}

std::optional<SyncConnection::Date> SyncConnection::lastNotConnectedAt() const {
    assertOnStrand();
    return lastNotConnectedAtTime;
}

void SyncConnection::markConnected(Date at) {
    assertOnStrand();
    connectedAtTime = at;
}

// The last down time outlives the next `markConnected`, which sets only the up time.
void SyncConnection::markNotConnected(Date at) {
    assertOnStrand();
    lastNotConnectedAtTime = at;
    connectedAtTime.reset();
}

bool SyncConnection::appActive() const {
    assertOnStrand();
    return isAppActive;
}

void SyncConnection::enterBackground(Date at) {
    assertOnStrand();
    isAppActive = false;
    // A repeated call keeps the first moment: entering at 10 s and again at 15 s, then returning
    // at 40 s, counts 30 s.
    if (!backgroundedAt)
        backgroundedAt = at;
}

double SyncConnection::becomeActive(Date at) {
    assertOnStrand();
    double backgroundSeconds = 0;
    if (backgroundedAt)
        backgroundSeconds = std::chrono::duration<double>(at - *backgroundedAt).count();
    // Cleared so that a second activation without a background stay in between returns 0.
    backgroundedAt.reset();
    isAppActive = true;
    connectionDisplay.noteForeground(at);
    return backgroundSeconds;
}

} // namespace zentrova::kit
