#pragma once
// The relay calls of one inject pass: how many went through its timed transport and the slowest. Shared
// by every copy of that transport; calls may finish on any thread.

#include <cstdint>
#include <mutex>
#include <utility>

namespace zentrova::app {

class TickCallTimings {
public:
    void record(std::int64_t milliseconds) {
        std::lock_guard guard(lock_);
        ++calls_;
        if (milliseconds > slowestMs_)
            slowestMs_ = milliseconds;
    }
    /// (calls, slowest call in milliseconds), read together.
    std::pair<std::int64_t, std::int64_t> read() const {
        std::lock_guard guard(lock_);
        return {calls_, slowestMs_};
    }

private:
    mutable std::mutex lock_;
    std::int64_t calls_ = 0;
    std::int64_t slowestMs_ = 0;
};

} // namespace zentrova::app
