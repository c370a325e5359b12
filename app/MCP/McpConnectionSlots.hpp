#pragma once
// The connections one MCP listener serves, at most a fixed number at once. At the cap a new connection
// takes the place of the oldest one that has not yet sent a complete request, so callers that only
// hold connections open cannot shut out the ones that speak; when every connection has sent one, the
// new connection is refused. Safe to use from the acceptor and from every connection at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace zentrova::app::mcp {

class McpConnectionSlots {
public:
    using Id = std::uint64_t;
    /// Ends one connection from outside it; called at most once, without the slots' lock held.
    using Closer = std::function<void()>;

    explicit McpConnectionSlots(std::size_t capacity);

    /// A slot for a new connection, closing the oldest silent one when all are taken; nothing when
    /// every connection has already sent a request (the caller closes the new one).
    std::optional<Id> admit(Closer close);
    /// The connection has read a complete request and may no longer be closed to make room. False
    /// when it was closed to make room already: the caller drops the request and ends.
    bool requested(Id id);
    /// The connection has ended; harmless for one closed to make room.
    void release(Id id);
    /// Connections holding a slot.
    std::size_t count() const;

private:
    struct Slot {
        Closer close;
        bool requested = false;
    };

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    /// By id, which grows with every admission: the first silent slot is the oldest.
    std::map<Id, Slot> slots_;
    Id next_ = 0;
};

} // namespace zentrova::app::mcp
