/*
 * The first caller stores its value under the mutex and only then sets the event that lets the
 * waiting coroutine read it back.
 */
#include "kit/Sync/RenameOnce.hpp"

namespace zentrova::kit {

bool RenameOnce::resume(std::optional<MachineNamePush> value) {
    {
        std::lock_guard lock(mutex_);
        if (resumed_)
            return false;
        resumed_ = true;
        value_ = value;
    }
    resumedEvent_.set();
    return true;
}

platform::Async<std::optional<MachineNamePush>> RenameOnce::wait() {
    co_await resumedEvent_.wait();
    std::lock_guard lock(mutex_);
    co_return value_;
}

} // namespace zentrova::kit
