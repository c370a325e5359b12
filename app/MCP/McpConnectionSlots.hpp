#pragma once
// How many connections one MCP listener serves at once, and how many of them may still be reading
// their request. The ceiling guards the process's file descriptors: at it the listener takes no new
// connection and callers wait in the listen queue until one ends. Below it, a smaller number of places
// is open to connections whose request is not yet whole: a prompt caller holds one for the moment its
// request takes to arrive, a slow one for up to the request's deadline. With every reading place
// taken, a new connection is let in only once the oldest reader has read for the grace, and that
// reader is then closed to make room; a caller that sends its whole request within the grace is never
// closed. So slow callers cannot keep prompt ones out for longer than about one grace per reading
// place's worth of slow callers ahead of them. Safe to use from the acceptor and from every connection
// at once; the moments are the caller's, so that tests can give them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace zentrova::app::mcp {

class McpConnectionSlots {
public:
    using Clock = std::chrono::steady_clock;
    /// Called once, without the slots' lock held, when a place frees after `take` or `readingRoom`
    /// found none.
    using Waker = std::function<void()>;
    /// Ends a reader's read; called at most once, without the slots' lock held.
    using Closer = std::function<void()>;
    using Reader = std::uint64_t;

    /// How long a reader may read before it can be closed to make room for a new connection.
    static constexpr Clock::duration defaultGrace = std::chrono::milliseconds(250);

    /// Reading places half the ceiling, the default grace.
    explicit McpConnectionSlots(std::size_t ceiling);
    /// `readingCeiling` is kept between 1 and `ceiling`.
    McpConnectionSlots(std::size_t ceiling, std::size_t readingCeiling, Clock::duration grace);

    /// The ceiling for one listener under a descriptor limit of `limit`: an eighth of it, so both
    /// listeners together take at most a quarter of the process's descriptors and the rest of the
    /// process keeps three quarters; at least 1. An unlimited or huge limit counts as 1048576.
    static std::size_t ceilingFor(std::uint64_t limit);
    /// `ceilingFor` the process's soft RLIMIT_NOFILE (1024 when it cannot be read).
    static std::size_t descriptorCeiling();
    /// The reading places under `ceiling` by default: half of it, at least 1.
    static std::size_t readingCeilingFor(std::size_t ceiling);

    /// Takes a place when one is free. Otherwise keeps a copy of `wake` (replacing one kept before) to
    /// be called when a place frees, and gives false: the caller waits for it and tries again.
    bool take(const Waker& wake);
    /// A connection has ended and gives its place back.
    void release();

    /// Nothing when a new connection may start reading at `now`: a reading place is free, or the
    /// oldest reader has read for the grace. Otherwise keeps `wake` as `take` does, for a reader that
    /// finishes, and gives the moment the oldest reader reaches the grace.
    std::optional<Clock::time_point> readingRoom(Clock::time_point now, const Waker& wake);
    /// A connection starts reading a request at `now`; `close` ends its read. With every reading place
    /// taken, the oldest reader, when it has read for the grace, leaves and is closed.
    Reader startReading(Clock::time_point now, Closer close);
    /// The reader's request is whole or its connection ends; nothing for a reader that has left.
    void finishReading(Reader reader);

    /// Places taken, the one the accept loop holds for its next connection included.
    std::size_t count() const;
    std::size_t ceiling() const;
    std::size_t reading() const;
    std::size_t readingCeiling() const;

private:
    struct Reading {
        Clock::time_point since;
        Closer close;
    };
    void wakeWaiter(std::unique_lock<std::mutex>& guard);

    const std::size_t ceiling_;
    const std::size_t readingCeiling_;
    const Clock::duration grace_;
    mutable std::mutex mutex_;
    std::size_t count_ = 0;
    /// By the order they started in: the first is the oldest.
    std::map<Reader, Reading> readers_;
    Reader lastReader_ = 0;
    Waker waiting_;
};

} // namespace zentrova::app::mcp
