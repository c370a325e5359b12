#pragma once
// A page of the messages of one relay session, always in ascending `seq` order (rows with equal
// `seq` keep the relay's order). A message that does not decode is dropped and the rest kept: the
// relay client's own decoding reports each dropped row to its logger, decoding as part of a larger
// JSON value drops them silently.

#include "kit/Models/SessionMessage.hpp"
#include "kit/Wire/PeltoAPILogger.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class MessagePage {
public:
    MessagePage() = default;
    /// Sorts `messages` by `seq`, stably.
    MessagePage(std::vector<SessionMessage> messages, std::optional<bool> hasMore);

    /// The relay client's decoding of a response body. Each skipped row gives exactly one line to
    /// `logger`. Throws JsonError for a body that is not JSON, lacks "messages" or holds no array
    /// there, or has a paging field of the wrong kind.
    static MessagePage decode(std::string_view body,
                              const PeltoAPILogger& logger = PeltoAPILogger::disabled());

    const std::vector<SessionMessage>& messages() const { return messages_; }
    /// Whether more messages exist beyond this page, as the relay said.
    std::optional<bool> messagesHasMore() const { return messagesHasMore_; }
    bool hasMore() const { return messagesHasMore_.value_or(false); }
    /// The smallest `seq` of the page when there are more messages; the cursor for older ones.
    std::optional<std::int64_t> nextBeforeSeq() const;
    /// The largest `seq` of the page when there are more messages; the cursor for newer ones.
    std::optional<std::int64_t> nextAfterSeq() const;

    friend bool operator==(const MessagePage&, const MessagePage&) = default;

private:
    std::vector<SessionMessage> messages_;
    std::optional<bool> messagesHasMore_;
};

/// Decoding inside a larger value: bad rows are dropped silently and a bad "hasMore" reads as false;
/// throws JsonError only for a value that is not an object or has no "messages" array.
void from_json(const platform::Json& j, MessagePage& v);

} // namespace zentrova::kit
