#pragma once
// The phone's last answers to watch commands, so a command that arrives again is answered with the
// same ack instead of being carried out twice.

#include "platform/JsonFwd.hpp"
#include "watchkit/WatchAck.hpp"

#include <optional>
#include <vector>

namespace zentrova::watch {

struct WatchCommandLedger {
    static constexpr std::size_t capacity = 200;

    /// Oldest first.
    std::vector<WatchAck> entries;

    std::optional<WatchAck> ack(const domain::UUID& commandId) const;
    /// The first answer wins; past capacity the oldest entries go.
    void record(const WatchAck& ack);

    platform::Json encode() const;
    /// Throws platform::JsonError when "entries" is missing or an entry does not read.
    static WatchCommandLedger decode(const platform::Json& json);
    friend bool operator==(const WatchCommandLedger&, const WatchCommandLedger&) = default;
};

} // namespace zentrova::watch
