#include "app/MCP/McpConnectionSlots.hpp"

#include <algorithm>

namespace zentrova::app::mcp {

McpConnectionSlots::McpConnectionSlots(std::size_t capacity)
    : capacity_(capacity) {}

std::optional<McpConnectionSlots::Id> McpConnectionSlots::admit(Closer close) {
    Closer evicted;
    Id id = 0;
    {
        std::lock_guard guard(mutex_);
        if (slots_.size() >= capacity_) {
            auto silent = std::find_if(slots_.begin(), slots_.end(),
                                       [](const auto& entry) { return !entry.second.requested; });
            if (silent == slots_.end())
                return std::nullopt;
            evicted = std::move(silent->second.close);
            slots_.erase(silent);
        }
        id = next_++;
        slots_.emplace(id, Slot{std::move(close), false});
    }
    if (evicted)
        evicted();
    return id;
}

bool McpConnectionSlots::requested(Id id) {
    std::lock_guard guard(mutex_);
    auto found = slots_.find(id);
    if (found == slots_.end())
        return false;
    found->second.requested = true;
    return true;
}

void McpConnectionSlots::release(Id id) {
    Closer dropped;
    {
        std::lock_guard guard(mutex_);
        auto found = slots_.find(id);
        if (found == slots_.end())
            return;
        // The closer may hold the connection's last reference: let it go outside the lock.
        dropped = std::move(found->second.close);
        slots_.erase(found);
    }
}

std::size_t McpConnectionSlots::count() const {
    std::lock_guard guard(mutex_);
    return slots_.size();
}

} // namespace zentrova::app::mcp
