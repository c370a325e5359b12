// One catch-up task per session with its joins and extra passes, its retries and the follow-up
// sweeps after a send.

#include "kit/SyncEngine/SyncCatchUp.hpp"

#include "kit/SyncEngine/SyncTaskHandles.hpp"

#include <boost/asio/this_coro.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace zentrova::kit {

using sync_tasks::cancelAll;
using sync_tasks::removeAndCancel;

namespace {

// Each wait starts when the attempt before it has ended, so five failures in a row take at least
// 15.5 s.
constexpr std::array<std::chrono::milliseconds, 5> catchUpRetryDelays{
    std::chrono::milliseconds(500), std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
    std::chrono::milliseconds(4000), std::chrono::milliseconds(8000)};
constexpr std::array<std::chrono::milliseconds, 3> followUpDelays{
    std::chrono::milliseconds(500), std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)};
/// The one follow-up series is kept under this key.
const std::string followUpKey;

} // namespace

SyncCatchUp::SyncCatchUp(Dependencies dependencies)
    : port(dependencies.port)
    , actor(dependencies.strand)
    , clock(dependencies.clock)
    , sleeper(dependencies.sleeper) {}

void SyncCatchUp::assertOnStrand() const {
    sync_tasks::requireStrand(actor, "catch-up state");
}

SyncCatchUp::Task SyncCatchUp::spawn(std::function<platform::Async<void>()> body) {
    // The task keeps the engine alive while it runs; `stop()` cancels the engine's tasks.
    return platform::Runtime::spawn(
        actor.strand(),
        [keep = port.owner().lock(), body = std::move(body)]() -> platform::Async<void> { co_await body(); });
}

// A caller that finds no run starts a task; one that finds a run joins it, and both wait for the
// same event. Joining needs the run and its task, because forgetSession removes the task but
// leaves the run: a call after that starts a fresh run.
platform::Async<void> SyncCatchUp::catchUp(std::string sessionId) {
    assertOnStrand();
    if (auto running = catchUpRuns.find(sessionId);
        running != catchUpRuns.end() && catchUpTasks.contains(sessionId)) {
        // The running task makes one more pass, which started after this call.
        catchUpDirty.insert(sessionId);
        // Copied out of the map, because the run's entry is erased before the event is set.
        const platform::OneShotEvent done = running->second.done;
        co_await done.wait();
        co_return;
    }
    // Tells this run from a later one of the same session. If forgetSession takes run 4 away and
    // run 5 starts, the end of task 4 finds serial 5 in the entry and leaves it alone.
    const std::uint64_t serial = ++catchUpRunSerial;
    const platform::OneShotEvent done;
    // Entered before the spawn, so the end callback finds the run even if the task ends before its
    // handle is stored.
    catchUpRuns.insert_or_assign(sessionId, CatchUpRun{serial, done, false});
    auto keep = port.owner().lock();
    std::function<platform::Async<void>()> body = [this, keep, sessionId]() -> platform::Async<void> {
        co_await runCatchUp(sessionId);
    };
    std::function<void(std::exception_ptr)> ended = [this, keep, sessionId, serial,
                                                     done](std::exception_ptr) {
        auto run = catchUpRuns.find(sessionId);
        if (run != catchUpRuns.end() && run->second.serial == serial) {
            // False means the task ended before its handle was stored; the time is recorded then
            // too.
            const bool registered = run->second.registered;
            catchUpRuns.erase(run);
            // A task that removing the session took away leaves nothing behind.
            if (!registered || catchUpTasks.contains(sessionId)) {
                lastCatchUpAtBySession[sessionId] = clock.now();
                catchUpTasks.erase(sessionId);
            }
        }
        // Set on every path, also for a replaced run or one that threw; otherwise the waiting
        // callers would never return.
        done.set();
    };
    Task task = platform::Runtime::spawn(actor.strand(), body, ended);
    // When the run has already ended, its entry is gone. Storing the handle then would make
    // running() report a task that is over.
    if (auto run = catchUpRuns.find(sessionId); run != catchUpRuns.end() && run->second.serial == serial) {
        run->second.registered = true;
        catchUpTasks.insert_or_assign(sessionId, task);
    }
    co_await done.wait();
}

void SyncCatchUp::schedule(const std::string& sessionId) {
    assertOnStrand();
    // Captured weakly, so an engine let go before the task starts ends it without a catch-up.
    std::weak_ptr<void> weak = port.owner();
    std::function<platform::Async<void>()> body = [this, weak, sessionId]() -> platform::Async<void> {
        auto engine = weak.lock();
        if (!engine)
            co_return;
        co_await catchUp(sessionId);
    };
    platform::Runtime::spawn(actor.strand(), body);
}

platform::Async<void> SyncCatchUp::runCatchUp(std::string sessionId) {
    assertOnStrand();
    // A mark set before this point is covered by the first pass. Marks set during a pull lead to
    // one more pass, however many calls made them.
    catchUpDirty.erase(sessionId);
    bool ok = co_await port.pull(sessionId);
    bool cancelled = co_await platform::taskCancelled();
    while (catchUpDirty.contains(sessionId) && !cancelled) {
        catchUpDirty.erase(sessionId);
        ok = co_await port.pull(sessionId);
        cancelled = co_await platform::taskCancelled();
    }
    // Only the last pass counts: one that stopped short followed by one that reached the end is a
    // complete catch-up.
    if (ok) {
        catchUpFailed.erase(sessionId);
        port.caughtUp(sessionId);
    } else if (!cancelled || catchUpTasks.contains(sessionId)) {
        // Not reached when the run was cancelled and its task is gone from the map, as after
        // forgetSession, so a forgotten session gets no retry.
        catchUpFailed.insert(sessionId);
        scheduleRetry(sessionId);
    }
}

void SyncCatchUp::scheduleRetry(const std::string& sessionId) {
    assertOnStrand();
    // A failed attempt of the series comes back here through runCatchUp. The entry makes that call
    // do nothing, so the series keeps its place in the delays.
    if (catchUpRetryTasks.contains(sessionId))
        return;
    std::function<platform::Async<void>()> series = [this, sessionId]() -> platform::Async<void> {
        bool running = true;
        for (std::size_t attempt = 0; running && attempt < catchUpRetryDelays.size(); ++attempt) {
            const auto delay = catchUpRetryOverride ? std::chrono::nanoseconds(*catchUpRetryOverride)
                                                    : std::chrono::nanoseconds(catchUpRetryDelays[attempt]);
            const bool slept = co_await sleeper.sleepUnlessCancelled(delay);
            // Returns without erasing the entry, because after forgetSession the id may already
            // belong to a newer series.
            if (!slept || (co_await platform::taskCancelled()))
                co_return;
            co_await catchUp(sessionId);
            running = catchUpFailed.contains(sessionId);
        }
        catchUpRetryTasks.erase(sessionId);
    };
    catchUpRetryTasks.insert_or_assign(sessionId, spawn(series));
}

void SyncCatchUp::scheduleFollowUps() {
    assertOnStrand();
    // A request that comes while the sweeps run is dropped, not queued.
    if (followUpTasks.contains(followUpKey))
        return;
    std::function<platform::Async<void>()> sweeps = [this]() -> platform::Async<void> {
        for (const auto delay : followUpDelays) {
            const bool slept = co_await sleeper.sleepUnlessCancelled(delay);
            if (!slept || (co_await platform::taskCancelled()))
                co_return;
            // The list is read anew for each sweep, so a session opened between two sweeps is
            // included; the catch-ups run one after another.
            for (const auto& id : port.openSessionIDs())
                co_await catchUp(id);
        }
        followUpTasks.erase(followUpKey);
    };
    followUpTasks.insert_or_assign(followUpKey, spawn(sweeps));
}

std::optional<SyncCatchUp::Date> SyncCatchUp::lastCatchUpAt(const std::string& sessionId) const {
    assertOnStrand();
    auto found = lastCatchUpAtBySession.find(sessionId);
    if (found == lastCatchUpAtBySession.end())
        return std::nullopt;
    return found->second;
}

bool SyncCatchUp::running(const std::string& sessionId) const {
    assertOnStrand();
    return catchUpTasks.contains(sessionId);
}

void SyncCatchUp::forgetSession(const std::string& sessionId) {
    assertOnStrand();
    // The entry in catchUpRuns stays: the task's end callback removes it and releases the callers
    // that joined.
    removeAndCancel(catchUpTasks, sessionId);
    removeAndCancel(catchUpRetryTasks, sessionId);
    removeAndCancel(followUpTasks, sessionId);
    catchUpFailed.erase(sessionId);
    catchUpDirty.erase(sessionId);
    lastCatchUpAtBySession.erase(sessionId);
}

void SyncCatchUp::forgetTimes() {
    assertOnStrand();
    lastCatchUpAtBySession.clear();
}

void SyncCatchUp::stop() {
    assertOnStrand();
    cancelAll(catchUpRetryTasks);
    cancelAll(followUpTasks);
}

} // namespace zentrova::kit
