#pragma once
// Keeps the computer from idle sleep while agents work: a "block" inhibitor lock of the login manager
// on "idle:sleep". The lock is the descriptor the login manager hands out; holding keeps it, releasing
// closes it, and so does dropping the object.

#include "platform/FileDescriptor.hpp"
#include "platform/power/LogindInhibitor.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zentrova::app {

class SleepAsserting {
public:
    virtual ~SleepAsserting() = default;
    /// Holds (true) or releases (false) the sleep lock; any thread. Nothing on success, also when
    /// nothing had to change; else why it failed. A release made while a take is under way wins: that
    /// take lets its lock go and fails, so nothing is held after the release.
    virtual std::optional<std::string> setActive(bool active) = 0;
};

class SleepAssertion final : public SleepAsserting {
public:
    static constexpr const char* what = "idle:sleep";
    static constexpr const char* who = "Zentrova";
    static constexpr const char* why = "Zentrova: agent session running";
    static constexpr const char* mode = "block";
    /// What a take answers when a release came while it was under way.
    static constexpr const char* releasedWhileTaking = "the lock was let go while it was being taken";

    /// How the lock is taken and given back: the login manager's Inhibit and closing its descriptor
    /// by default.
    struct Calls {
        std::function<platform::LogindInhibitor::Result(const platform::LogindInhibitor::Request&)> take;
        /// Gives the lock back; nothing when it is gone, else why it is still held (the descriptor is
        /// then left as it was, so that the next release tries again).
        std::function<std::optional<std::string>(platform::FileDescriptor& lock)> release;
    };

    SleepAssertion();
    explicit SleepAssertion(Calls calls);

    /// Taking the lock calls the login manager and blocks for it; releasing only closes a descriptor.
    /// A release while a take is on its way is not held up by it: the take finds the release, lets
    /// its lock go and answers `releasedWhileTaking`. A release that fails keeps the lock, and the next
    /// release tries again.
    std::optional<std::string> setActive(bool active) override;
    bool isHeld() const;

private:
    Calls calls_;
    mutable std::mutex mutex_;
    std::unique_ptr<platform::FileDescriptor> lock_;
    /// Counts releases, so that a take that raced one does not keep its lock.
    std::uint64_t releases_ = 0;
};

} // namespace zentrova::app
