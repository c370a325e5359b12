/*
 * Serves the cached list while it is younger than the lifetime, else recomputes; its age counts
 * from the caller's `now`, taken before the computation starts.
 */
#include "app/Transfers/ThrottledList.hpp"

namespace zentrova::app {

std::vector<std::string> ThrottledList::get(std::chrono::system_clock::time_point now) {
    {
        std::lock_guard guard(lock_);
        if (computedAt_ && std::chrono::duration<double>(now - *computedAt_) < seconds_)
            return value_;
    }
    auto fresh = compute_ ? compute_() : std::vector<std::string>{};
    std::lock_guard guard(lock_);
    value_ = fresh;
    computedAt_ = now;
    return fresh;
}

} // namespace zentrova::app
