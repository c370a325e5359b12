/*
 * Hands out a fixed number of places to holders known by number and tells listeners when one comes
 * free. A claim that finds no place is refused, not queued, so the refused holder has to claim
 * again; the generation and the callbacks after a release are its cue. No lock guards the state:
 * the methods that touch it assert that they run on the queue.
 */
#include "app/UI/Robot/AgentBotBudget.hpp"

#include <algorithm>
#include <atomic>

namespace zentrova::app {

AgentBotBudget& AgentBotBudget::shared() {
    static AgentBotBudget budget(platform::MainQueue::shared());
    return budget;
}

bool AgentBotBudget::claim(std::uint64_t holder) {
    queue_.assertCurrent();
    // A repeated claim succeeds without a second entry, so one release is enough to free the
    // place.
    if (std::find(holders_.begin(), holders_.end(), holder) != holders_.end())
        return true;
    if (static_cast<int>(holders_.size()) >= limit)
        return false;
    holders_.push_back(holder);
    return true;
}

void AgentBotBudget::release(std::uint64_t holder) {
    queue_.assertCurrent();
    const auto found = std::find(holders_.begin(), holders_.end(), holder);
    if (found == holders_.end())
        return;
    holders_.erase(found);
    // Raised before the callbacks run, so a listener that reads generation() sees the new value.
    ++generation_;
    if (onChange_)
        onChange_();
    // A listener may claim, add or remove listeners: call a copy.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners)
        listener();
}

std::uint64_t AgentBotBudget::addGenerationListener(std::function<void()> listener) {
    queue_.assertCurrent();
    const auto id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void AgentBotBudget::removeGenerationListener(std::uint64_t listener) {
    queue_.assertCurrent();
    std::erase_if(listeners_, [listener](const auto& entry) { return entry.first == listener; });
}

int AgentBotBudget::generation() const {
    queue_.assertCurrent();
    return generation_;
}

void AgentBotBudget::setOnGenerationChange(std::function<void()> onChange) {
    queue_.assertCurrent();
    onChange_ = std::move(onChange);
}

int AgentBotBudget::holderCount() const {
    queue_.assertCurrent();
    return static_cast<int>(holders_.size());
}

AgentBotSlot::AgentBotSlot(AgentBotBudget& budget)
    : budget_(budget) {
    static std::atomic<std::uint64_t> next{1};
    identity_ = next.fetch_add(1);
}

AgentBotSlot::~AgentBotSlot() {
    AgentBotBudget* budget = &budget_;
    const auto identity = identity_;
    // The task captures copies and not `this`, because the slot is gone by the time it runs; the
    // budget has to outlive it.
    budget_.queue().post([budget, identity] { budget->release(identity); });
}

} // namespace zentrova::app
