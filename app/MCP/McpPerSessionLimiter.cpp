#include "app/MCP/McpPerSessionLimiter.hpp"

namespace zentrova::app::mcp {

McpPerSessionLimiter::McpPerSessionLimiter(int limit, Seconds window)
    : limit_(limit)
    , window_(window) {}

bool McpPerSessionLimiter::allow(const std::string& key, WallTime now) {
    std::lock_guard guard(lock_);
    auto& times = hits_[key];
    std::erase_if(times, [&](WallTime at) { return !(now - at < window_); });
    if (times.size() >= static_cast<std::size_t>(std::max(limit_, 0)))
        return false;
    times.push_back(now);
    if (hits_.size() > maxKeys) {
        // Only lists with nothing left in the window go: they no longer decide anything.
        std::erase_if(hits_, [&](const auto& entry) {
            return entry.second.empty() || !(now - entry.second.back() < window_);
        });
    }
    return true;
}

std::size_t McpPerSessionLimiter::keyCount() {
    std::lock_guard guard(lock_);
    return hits_.size();
}

} // namespace zentrova::app::mcp
