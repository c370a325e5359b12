/*
 * Counts the connections taken and keeps, in starting order, those still reading their request.
 * The calls fit together as take, then readingRoom until it gives nothing, then startReading;
 * finishReading and release give the two places back. One mutex guards the count, the readers and
 * a single kept waker that take and readingRoom share. Closers and wakers run after it is
 * unlocked, so they may call back in here.
 */
#include "app/MCP/McpConnectionSlots.hpp"

#include <algorithm>
#include <sys/resource.h>
#include <utility>

namespace zentrova::app::mcp {

McpConnectionSlots::McpConnectionSlots(std::size_t ceiling)
    : McpConnectionSlots(ceiling, readingCeilingFor(ceiling), defaultGrace) {}

McpConnectionSlots::McpConnectionSlots(std::size_t ceiling, std::size_t readingCeiling, Clock::duration grace)
    : ceiling_(std::max<std::size_t>(ceiling, 1))
    , readingCeiling_(std::clamp<std::size_t>(readingCeiling, 1, ceiling_))
    , grace_(std::max(grace, Clock::duration::zero())) {}

std::size_t McpConnectionSlots::ceilingFor(std::uint64_t limit) {
    constexpr std::uint64_t largest = 1048576;
    // A limit of 1024 gives 128, 4 gives 1 rather than 0, and UINT64_MAX is cut to 1048576 and
    // gives 131072.
    return static_cast<std::size_t>(std::max<std::uint64_t>(std::min(limit, largest) / 8, 1));
}

std::size_t McpConnectionSlots::descriptorCeiling() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return ceilingFor(1024);
    return ceilingFor(limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX
                                                      : static_cast<std::uint64_t>(limit.rlim_cur));
}

std::size_t McpConnectionSlots::readingCeilingFor(std::size_t ceiling) {
    return std::max<std::size_t>(ceiling / 2, 1);
}

bool McpConnectionSlots::take(const Waker& wake) {
    // Declared before the guard, so it is destroyed after the mutex is unlocked.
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
    std::unique_lock guard(mutex_);
    if (count_ > 0)
        --count_;
    wakeWaiter(guard);
}

std::optional<McpConnectionSlots::Clock::time_point> McpConnectionSlots::readingRoom(Clock::time_point now,
                                                                                     const Waker& wake) {
    Waker replaced;
    std::lock_guard guard(mutex_);
    if (readers_.size() < readingCeiling_)
        return std::nullopt;
    // readingCeiling_ is at least 1, so a full map has a first reader.
    const auto since = readers_.begin()->second.since;
    if (now - since >= grace_)
        return std::nullopt;
    replaced = std::exchange(waiting_, wake);
    return since + grace_;
}

McpConnectionSlots::Reader McpConnectionSlots::startReading(Clock::time_point now, Closer close) {
    Closer evicted;
    Reader reader = 0;
    {
        std::lock_guard guard(mutex_);
        // Callers ask readingRoom first: while the oldest reader is within the grace nobody leaves
        // here, and the new reader is added all the same.
        if (readers_.size() >= readingCeiling_ && now - readers_.begin()->second.since >= grace_) {
            evicted = std::move(readers_.begin()->second.close);
            readers_.erase(readers_.begin());
        }
        // Ids count up, which keeps the map's first entry the earliest reader.
        reader = ++lastReader_;
        readers_.emplace(reader, Reading{now, std::move(close)});
    }
    if (evicted)
        evicted();
    return reader;
}

void McpConnectionSlots::finishReading(Reader reader) {
    std::unique_lock guard(mutex_);
    auto found = readers_.find(reader);
    // A reader evicted by startReading is already erased, so its late finish wakes nobody.
    if (found == readers_.end())
        return;
    // The closer may hold the last reference to its connection: let it go outside the lock.
    auto close = std::move(found->second.close);
    readers_.erase(found);
    wakeWaiter(guard);
}

// Empties waiting_ before unlocking, so a kept waker runs once. The woken caller must ask again:
// the freed place may be of the other kind.
void McpConnectionSlots::wakeWaiter(std::unique_lock<std::mutex>& guard) {
    auto wake = std::exchange(waiting_, nullptr);
    guard.unlock();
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

std::size_t McpConnectionSlots::reading() const {
    std::lock_guard guard(mutex_);
    return readers_.size();
}

std::size_t McpConnectionSlots::readingCeiling() const {
    return readingCeiling_;
}

} // namespace zentrova::app::mcp
