#pragma once
// A thread-safe rate limiter for pushes: a minimum gap per key and a cap on pushes within a sliding
// window, which urgent pushes may pass. Shared by the engines; every call is atomic.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace zentrova::app {

class MirrorPushLimiter {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using Seconds = std::chrono::duration<double>;
    static constexpr std::size_t maxKeys = 1000;

    MirrorPushLimiter(Seconds perSessionGap, int globalLimit, Seconds globalWindow);
    MirrorPushLimiter(const MirrorPushLimiter&) = delete;
    MirrorPushLimiter& operator=(const MirrorPushLimiter&) = delete;

    /// True when a push for `key` may leave now; an allowed push is recorded.
    bool allow(const std::string& key, WallTime now, bool urgent);

private:
    const Seconds perSessionGap_;
    const int globalLimit_;
    const Seconds globalWindow_;
    std::mutex lock_;
    std::map<std::string, WallTime> lastBySession_;
    std::deque<WallTime> recent_;
};

} // namespace zentrova::app
