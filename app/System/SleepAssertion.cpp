#include "app/System/SleepAssertion.hpp"

#include "platform/power/LogindInhibitor.hpp"

namespace zentrova::app {

std::optional<std::string> SleepAssertion::setActive(bool active) {
    std::unique_lock lock(mutex_);
    if (!active) {
        ++releases_;
        lock_.reset();
        return std::nullopt;
    }
    if (lock_)
        return std::nullopt;
    const auto releases = releases_;
    lock.unlock();
    auto result = platform::LogindInhibitor::take({what, who, why, mode});
    if (!result.lock)
        return result.failure;
    lock.lock();
    // Another take got there first, or a release came while this one was under way: either way this
    // lock is not wanted (the descriptor closes as it goes).
    if (!lock_ && releases == releases_)
        lock_ = std::move(result.lock);
    return std::nullopt;
}

bool SleepAssertion::isHeld() const {
    std::lock_guard lock(mutex_);
    return lock_ != nullptr;
}

} // namespace zentrova::app
