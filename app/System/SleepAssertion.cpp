#include "app/System/SleepAssertion.hpp"

#include <unistd.h>

namespace zentrova::app {

namespace {

SleepAssertion::Calls loginManagerCalls() {
    SleepAssertion::Calls calls;
    calls.take = [](const platform::LogindInhibitor::Request& request) {
        return platform::LogindInhibitor::take(request);
    };
    // Linux frees a descriptor even when close reports an error, so the close is the release.
    calls.release = [](platform::FileDescriptor& lock) -> std::optional<std::string> {
        ::close(lock.release());
        return std::nullopt;
    };
    return calls;
}

} // namespace

SleepAssertion::SleepAssertion()
    : SleepAssertion(loginManagerCalls()) {}

SleepAssertion::SleepAssertion(Calls calls)
    : calls_(std::move(calls)) {}

std::optional<std::string> SleepAssertion::setActive(bool active) {
    std::unique_lock lock(mutex_);
    if (!active) {
        ++releases_;
        if (!lock_)
            return std::nullopt;
        if (auto failure = calls_.release(*lock_))
            return failure;
        lock_.reset();
        return std::nullopt;
    }
    if (lock_)
        return std::nullopt;
    const auto releases = releases_;
    lock.unlock();
    auto result = calls_.take({what, who, why, mode});
    if (!result.lock)
        return result.failure;
    lock.lock();
    // Another take got there first: the lock is held, and this descriptor closes as it goes.
    if (lock_)
        return std::nullopt;
    // A release came while this take was under way: it wins, and this take holds nothing.
    if (releases != releases_)
        return std::string(releasedWhileTaking);
    lock_ = std::move(result.lock);
    return std::nullopt;
}

bool SleepAssertion::isHeld() const {
    std::lock_guard lock(mutex_);
    return lock_ != nullptr;
}

} // namespace zentrova::app
