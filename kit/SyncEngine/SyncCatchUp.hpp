#pragma once
// The sync engine's catch-up of open sessions: at most one task per session, which callers join and
// which makes one more pass for a call that came while it ran, its retries after a pass that stopped
// short, and the follow-up sweeps after a send. It lives on the engine's strand and changes only its
// own state; the pass itself (the relay pages and what they change) is the engine's, through
// SyncCatchUpPort.

#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::kit {

/// What the catch-up asks of the engine around it. Every call is made on the engine's strand.
class SyncCatchUpPort {
public:
    virtual ~SyncCatchUpPort() = default;

    /// The engine's lifetime: a catch-up task or series holds it while it runs.
    virtual std::weak_ptr<void> owner() = 0;
    /// One pass over the relay messages after the session's last sequence: true when it reached the
    /// end (or there is nothing to fetch), false when it stopped before.
    virtual platform::Async<bool> pull(std::string sessionId) = 0;
    /// A catch-up of the session ended complete.
    virtual void caughtUp(const std::string& sessionId) = 0;
    /// The sessions whose timeline is open, in the engine's order.
    virtual std::vector<std::string> openSessionIDs() = 0;
};

class SyncCatchUp {
public:
    using Date = std::chrono::system_clock::time_point;
    using Task = platform::TaskHandle;

    /// Everything must outlive the catch-up.
    struct Dependencies {
        SyncCatchUpPort& port;
        const platform::Actor& strand;
        platform::Clock& clock;
        platform::Sleeper& sleeper;
    };

    explicit SyncCatchUp(Dependencies dependencies);
    SyncCatchUp(const SyncCatchUp&) = delete;
    SyncCatchUp& operator=(const SyncCatchUp&) = delete;

    /// Catches the session up and returns when the task it started or joined has ended; a call
    /// while a task runs asks it for one more pass. Never throws for a failed pass.
    platform::Async<void> catchUp(std::string sessionId);
    /// Starts a catch-up of the session and returns at once.
    void schedule(const std::string& sessionId);
    /// Retries a failed catch-up 0.5, 1, 2, 4 and 8 s later until one ends complete.
    void scheduleRetry(const std::string& sessionId);
    /// Three sweeps of catch-ups over the open sessions, 0.5, 1 and 2 s apart.
    void scheduleFollowUps();

    /// When the session's last catch-up task ended.
    std::optional<Date> lastCatchUpAt(const std::string& sessionId) const;
    bool running(const std::string& sessionId) const;

    /// Cancels the session's tasks and forgets everything of it.
    void forgetSession(const std::string& sessionId);
    /// Forgets when every session was last caught up (the clear of the local cache).
    void forgetTimes();
    /// Cancels the retries and the follow-up sweeps.
    void stop();

private:
    friend class SyncCoordinatorTestPeer;

    /// The end of each running catch-up task, which joining callers wait for.
    struct CatchUpRun {
        std::uint64_t serial = 0;
        platform::OneShotEvent done;
        bool registered = false;
    };

    void assertOnStrand() const;
    /// The passes of one catch-up task.
    platform::Async<void> runCatchUp(std::string sessionId);
    Task spawn(std::function<platform::Async<void>()> body);

    SyncCatchUpPort& port;
    const platform::Actor& actor;
    platform::Clock& clock;
    platform::Sleeper& sleeper;

    std::map<std::string, Task> catchUpTasks;
    std::set<std::string> catchUpDirty;
    std::map<std::string, Date> lastCatchUpAtBySession;
    std::set<std::string> catchUpFailed;
    std::map<std::string, Task> catchUpRetryTasks;
    std::map<std::string, Task> followUpTasks;
    std::map<std::string, CatchUpRun> catchUpRuns;
    std::uint64_t catchUpRunSerial = 0;
    /// Set only by the test peer (nanoseconds).
    std::optional<std::uint64_t> catchUpRetryOverride;
};

} // namespace zentrova::kit
