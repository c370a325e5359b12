#pragma once
// The meeting point of a rename's push and its first-attempt timer: whichever resumes first hands the
// waiter its outcome (a push result, or nothing when the timer won); later resumes are dropped. Shared
// between the racing tasks; any thread.

#include "kit/Sync/MachineNamePush.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/OneShotEvent.hpp"

#include <mutex>
#include <optional>

namespace zentrova::kit {

class RenameOnce {
public:
    /// Hands `value` to the waiter unless an earlier resume did; true for the resume that counted.
    bool resume(std::optional<MachineNamePush> value);
    /// The first resume's value, at once when it came already.
    platform::Async<std::optional<MachineNamePush>> wait();

private:
    std::mutex mutex_;
    bool resumed_ = false;
    std::optional<MachineNamePush> value_;
    platform::OneShotEvent resumedEvent_;
};

} // namespace zentrova::kit
