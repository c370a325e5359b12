#pragma once
// Tells the paired phone, through one running session, that the computer is about to sleep or power
// off: at most one notice a minute, routed through the first running session. The warnings come from
// the login manager, which waits (within its own limit) until the notice has gone out.

#include "app/Sessions/UsageAccountContext.hpp"
#include "kit/Wire/SessionPushEventRequest.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {
class HttpSession;
class LogindSleepNotice;
} // namespace zentrova::platform

namespace zentrova::app {

/// Sends the offline notice to the phone through the given session.
class SleepNoticeSender {
public:
    virtual ~SleepNoticeSender() = default;
    /// Throws nothing: a notice that does not go out is dropped.
    virtual platform::Async<void> send(std::string routeSessionId) = 0;
};

/// The notice as a session push event of the kind "offline" through the relay, with the daemon's
/// account identity; nothing is sent without one.
class RelaySleepNoticeSender final : public SleepNoticeSender {
public:
    struct Configuration {
        /// Any thread: the account identity, or nothing when this computer has none.
        std::function<std::optional<UsageAccountContext>()> context;
        /// Required: the application's relay session, and the sleeper its relay clients' retries wait
        /// on.
        std::shared_ptr<platform::HttpSession> session;
        std::shared_ptr<platform::Sleeper> sleeper;
        /// The request that was sent and whether the relay took it.
        std::function<void(const kit::SessionPushEventRequest&, bool delivered)> onResult;
    };
    explicit RelaySleepNoticeSender(Configuration configuration);
    platform::Async<void> send(std::string routeSessionId) override;

private:
    Configuration config_;
};

/// The computer's warnings that it is about to sleep or power off.
class SleepWarnings {
public:
    /// Called on any thread; the computer is held back until the last copy of `delay` is gone.
    using Handler = std::function<void(std::shared_ptr<const void> delay)>;
    virtual ~SleepWarnings() = default;
    /// Starts delivering; false when the warnings cannot be followed.
    virtual bool start(Handler handler) = 0;
};

/// The login manager's PrepareForSleep(true) and PrepareForShutdown(true), with its delay lock.
class LogindSleepWarnings final : public SleepWarnings {
public:
    LogindSleepWarnings();
    ~LogindSleepWarnings() override;
    bool start(Handler handler) override;

private:
    std::unique_ptr<platform::LogindSleepNotice> notice_;
};

class SleepNoticeController final : public std::enable_shared_from_this<SleepNoticeController> {
public:
    static constexpr std::chrono::seconds minimumSpacing{60};
    /// How long the computer is held back for a notice at most.
    static constexpr std::chrono::seconds delayLimit{4};

    struct Configuration {
        /// Any thread: the running session ids in routing order (the daemon's first, then the mirror's).
        std::function<platform::Async<std::vector<std::string>>()> runningSessionIds;
        std::shared_ptr<SleepNoticeSender> sender;
        std::shared_ptr<SleepWarnings> warnings;
        /// Required.
        const platform::Clock* clock = nullptr;
        /// Ends the hold-back after `delayLimit`. Required.
        platform::Sleeper* sleeper = nullptr;
    };

    static std::shared_ptr<SleepNoticeController> make(platform::Executor main, Configuration configuration);

    /// Follows the warnings, once; a second start changes nothing.
    void start();
    /// One decision (main queue): true when a notice was sent.
    platform::Async<bool> handleSleep();

    std::optional<platform::Clock::WallTime> lastSentAt() const { return lastSentAt_; }

private:
    SleepNoticeController(platform::Executor main, Configuration configuration);

    platform::Executor main_;
    Configuration config_;
    bool started_ = false;
    std::optional<platform::Clock::WallTime> lastSentAt_;
};

} // namespace zentrova::app
