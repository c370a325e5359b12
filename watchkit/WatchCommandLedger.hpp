#pragma once
// The phone's last answers to watch commands, so a command that arrives again is answered with the
// same ack instead of being carried out twice.

#include "platform/JsonFwd.hpp"
#include "watchkit/WatchAck.hpp"

#include <optional>
#include <string>
#include <string_view>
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
    /// The stored text: `json::writeCompact(encode())` byte for byte, written without the tree.
    std::string encodeText() const;
    /// As `decode(json::parse(text))`, the same result or the same error, read without the tree when
    /// the text has the stored shape.
    static WatchCommandLedger decodeText(std::string_view text);
    friend bool operator==(const WatchCommandLedger&, const WatchCommandLedger&) = default;
};

} // namespace zentrova::watch
