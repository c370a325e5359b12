#pragma once
// How many connections one MCP listener serves at once. The ceiling only guards the process's file
// descriptors and lies far above any real load; every connection below it is served to its end. At the
// ceiling the listener takes no new connection: callers wait in the listen queue until one ends, and
// no accepted connection is ever closed to make room. Safe to use from the acceptor and from every
// connection at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace zentrova::app::mcp {

class McpConnectionSlots {
public:
    /// Called once, without the slots' lock held, when a place frees after `take` found none.
    using Waker = std::function<void()>;

    explicit McpConnectionSlots(std::size_t ceiling);

    /// The ceiling for one listener under a descriptor limit of `limit`: a quarter of it, so both
    /// listeners together take at most half the process's descriptors; at least 1. An unlimited or
    /// huge limit counts as 1048576.
    static std::size_t ceilingFor(std::uint64_t limit);
    /// `ceilingFor` the process's soft RLIMIT_NOFILE (1024 when it cannot be read).
    static std::size_t descriptorCeiling();

    /// Takes a place when one is free. Otherwise keeps a copy of `wake` (replacing one kept before) to
    /// be called when a place frees, and gives false: the caller waits for it and tries again.
    bool take(const Waker& wake);
    /// A connection has ended and gives its place back.
    void release();
    /// Places taken, the one the accept loop holds for its next connection included.
    std::size_t count() const;
    std::size_t ceiling() const;

private:
    const std::size_t ceiling_;
    mutable std::mutex mutex_;
    std::size_t count_ = 0;
    Waker waiting_;
};

} // namespace zentrova::app::mcp
