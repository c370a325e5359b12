#pragma once
// Decides, by polling, when to hold the sleep lock: held from the first poll that sees an agent
// session running, kept while polls keep seeing one, let go at the first poll at least the grace
// interval after the last such poll, and at once when keeping awake is switched off or the owner stops
// the controller. Confined to the main queue; taking the lock runs on the blocking pool.

#include "app/System/SleepAssertion.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::app {

class KeepAwakeController final : public std::enable_shared_from_this<KeepAwakeController> {
public:
    static constexpr std::string_view holdFailedText = "无法创建防休眠 assertion。";
    static constexpr std::string_view releaseFailedText = "无法释放防休眠 assertion。";

    struct Configuration {
        std::shared_ptr<SleepAsserting> assertion;
        /// Main queue: whether keeping awake is wanted at all.
        std::function<bool()> isEnabled;
        /// Main queue: whether an agent session runs now (may suspend).
        std::function<platform::Async<bool>()> hasRunningSessions;
        /// Required.
        const platform::Clock* clock = nullptr;
        /// The poll's waits. Required.
        platform::Sleeper* sleeper = nullptr;
        std::chrono::nanoseconds graceInterval = std::chrono::seconds(120);
        std::chrono::nanoseconds pollInterval = std::chrono::seconds(5);
        /// Main queue: the new holding state, after each change.
        std::function<void(bool holding)> onHoldingChange;
        /// Main queue: a message for the user (the lock could not be taken or let go).
        std::function<void(const std::string& message)> onError;
    };

    static std::shared_ptr<KeepAwakeController> make(platform::Executor main, Configuration configuration);

    /// Starts polling unless a poll runs: the first decision at once, then one every poll interval.
    void start();
    /// Ends the poll, forgets the last running time and lets the lock go; a poll still waiting for
    /// its answer decides nothing afterwards.
    void stop();
    /// One decision with the given answer.
    platform::Async<void> evaluate(bool hasRunningSessions);

    bool isHolding() const { return isHolding_; }
    bool isPolling() const { return pollTask_.isValid(); }
    std::optional<platform::Clock::MonotonicTime> lastRunningAt() const { return lastRunningAt_; }

private:
    KeepAwakeController(platform::Executor main, Configuration configuration);
    platform::Async<void> setHolding(bool holding);
    void applied(bool holding, const std::optional<std::string>& failure);

    platform::Executor main_;
    Configuration config_;
    bool isHolding_ = false;
    std::optional<platform::Clock::MonotonicTime> lastRunningAt_;
    platform::TaskHandle pollTask_;
    /// The failure last written to the log, until a take or release succeeds.
    std::optional<std::string> loggedFailure_;
    /// Moves on at every stop: a decision begun before it applies nothing.
    std::uint64_t generation_ = 0;
};

} // namespace zentrova::app
