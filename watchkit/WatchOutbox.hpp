#pragma once
// The watch's commands that were sent and not yet answered, so they can be sent again after a lost
// message, shown as pending and dropped once stale.

#include "platform/JsonFwd.hpp"
#include "watchkit/WatchAck.hpp"
#include "watchkit/WatchCommand.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace zentrova::watch {

struct WatchOutbox {
    std::vector<WatchCommand> items;

    bool isEmpty() const { return items.empty(); }
    /// False, changing nothing, when a command with the same id is already held.
    bool enqueue(WatchCommand command);
    /// Removes and gives the command the ack answers, whatever its status.
    std::optional<WatchCommand> acknowledge(const WatchAck& ack);
    /// Removes and gives the commands older than their lifetime, in their order.
    std::vector<WatchCommand> removeExpired(WatchTime now);
    bool contains(std::string_view approvalID, std::string_view sessionID) const;
    std::size_t audioCount() const;
    /// Voice items of the session, or of every session when none is given.
    std::size_t voiceCount(const std::optional<std::string>& sessionID = std::nullopt) const;

    platform::Json encode() const;
    /// Throws platform::JsonError when "items" is missing or an item does not read.
    static WatchOutbox decode(const platform::Json& json);
    /// The stored text: `json::writeCompact(encode())` byte for byte, written without the tree.
    std::string encodeText() const;
    /// As `decode(json::parse(text))`, the same result or the same error, read without the tree when
    /// the text has the stored shape.
    static WatchOutbox decodeText(std::string_view text);
    friend bool operator==(const WatchOutbox&, const WatchOutbox&) = default;
};

} // namespace zentrova::watch
