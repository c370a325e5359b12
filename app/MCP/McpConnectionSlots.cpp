#include "app/MCP/McpConnectionSlots.hpp"

#include <algorithm>
#include <sys/resource.h>
#include <utility>

namespace zentrova::app::mcp {

McpConnectionSlots::McpConnectionSlots(std::size_t ceiling)
    : ceiling_(std::max<std::size_t>(ceiling, 1)) {}

std::size_t McpConnectionSlots::ceilingFor(std::uint64_t limit) {
    constexpr std::uint64_t largest = 1048576;
    return static_cast<std::size_t>(std::max<std::uint64_t>(std::min(limit, largest) / 4, 1));
}

std::size_t McpConnectionSlots::descriptorCeiling() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return ceilingFor(1024);
    return ceilingFor(limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX
                                                      : static_cast<std::uint64_t>(limit.rlim_cur));
}

bool McpConnectionSlots::take(const Waker& wake) {
    Waker replaced;
    std::lock_guard guard(mutex_);
    if (count_ < ceiling_) {
        ++count_;
        return true;
    }
    // An earlier waker is the caller's own and may hold anything: let it go outside the lock.
    replaced = std::exchange(waiting_, wake);
    return false;
}

void McpConnectionSlots::release() {
    Waker wake;
    {
        std::lock_guard guard(mutex_);
        if (count_ > 0)
            --count_;
        wake = std::exchange(waiting_, nullptr);
    }
    if (wake)
        wake();
}

std::size_t McpConnectionSlots::count() const {
    std::lock_guard guard(mutex_);
    return count_;
}

std::size_t McpConnectionSlots::ceiling() const {
    return ceiling_;
}

} // namespace zentrova::app::mcp
