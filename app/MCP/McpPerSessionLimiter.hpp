#pragma once
// At most `limit` admissions per key within a sliding window; every call is atomic.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace zentrova::app::mcp {

class McpPerSessionLimiter {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using Seconds = std::chrono::duration<double>;
    /// Keys whose admissions have all left the window are dropped beyond this many keys, so callers
    /// inventing session ids cannot grow the map without bound.
    static constexpr std::size_t maxKeys = 1000;

    McpPerSessionLimiter(int limit, Seconds window);
    McpPerSessionLimiter(const McpPerSessionLimiter&) = delete;
    McpPerSessionLimiter& operator=(const McpPerSessionLimiter&) = delete;

    /// True (and recorded) when `key` has fewer than `limit` admissions in the window before `now`.
    bool allow(const std::string& key, WallTime now);
    std::size_t keyCount();

private:
    const int limit_;
    const Seconds window_;
    std::mutex lock_;
    std::map<std::string, std::deque<WallTime>> hits_;
};

} // namespace zentrova::app::mcp
