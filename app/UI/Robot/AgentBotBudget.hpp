#pragma once
// At most three robots move at once: a mark that may animate claims a place from the shared budget
// through its slot and gives it back when it stops moving or goes away. Whoever claims first after a
// place is given back gets it. Main queue only; a slot destroyed elsewhere posts its release there.

#include "platform/runtime/MainQueue.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zentrova::app {

class AgentBotBudget {
public:
    static constexpr int limit = 3;

    explicit AgentBotBudget(platform::MainQueue& queue)
        : queue_(queue) {}
    AgentBotBudget(const AgentBotBudget&) = delete;
    AgentBotBudget& operator=(const AgentBotBudget&) = delete;

    /// The process's budget, on the process's main queue.
    static AgentBotBudget& shared();

    /// True when `holder` holds a place afterwards.
    bool claim(std::uint64_t holder);
    /// Gives the place back; a holder without a place changes nothing.
    void release(std::uint64_t holder);
    /// Changes whenever a place is given back.
    int generation() const;
    /// Called after every generation change, so waiting marks can claim again.
    void setOnGenerationChange(std::function<void()> onChange);
    /// Further owners of waiting marks (each window's robots): called after the one above, in the
    /// order added. The number removes the listener again.
    std::uint64_t addGenerationListener(std::function<void()> listener);
    void removeGenerationListener(std::uint64_t listener);
    int holderCount() const;

    platform::MainQueue& queue() const { return queue_; }

private:
    platform::MainQueue& queue_;
    std::vector<std::uint64_t> holders_;
    int generation_ = 0;
    std::function<void()> onChange_;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> listeners_;
    std::uint64_t nextListener_ = 1;
};

/// A mark's key in the budget; its end gives its place back on the main queue. Slots are told
/// apart by an identity that is never reused, so a release posted by a slot that is gone cannot
/// take the place of a new slot made at the same address.
class AgentBotSlot {
public:
    explicit AgentBotSlot(AgentBotBudget& budget);
    AgentBotSlot(const AgentBotSlot&) = delete;
    AgentBotSlot& operator=(const AgentBotSlot&) = delete;
    ~AgentBotSlot();

    AgentBotBudget& budget() const { return budget_; }
    std::uint64_t identity() const { return identity_; }
    bool granted = false;

private:
    AgentBotBudget& budget_;
    std::uint64_t identity_;
};

} // namespace zentrova::app
