#pragma once
// The phone's answer to one watch command.

#include "domain/DomainID.hpp"
#include "platform/JsonFlatFwd.hpp"
#include "platform/JsonFwd.hpp"
#include "watchkit/WatchReplyContent.hpp"

#include <optional>
#include <string>

namespace zentrova::watch {

struct WatchAck {
    enum class Status { applied, rejected };
    domain::UUID commandId;
    Status status = Status::applied;
    /// May be a wire text.
    std::optional<std::string> message;
    bool duplicate = false;
    std::optional<std::string> transcript;
    std::optional<bool> queued;

    bool isSuccess() const { return status == Status::applied; }
    /// The same answer marked as a repeat.
    WatchAck replayed() const {
        auto copy = *this;
        copy.duplicate = true;
        return copy;
    }

    platform::Json encode() const;
    /// Throws platform::JsonError like `WatchCommand::decode`, an unreadable command id among the causes.
    static WatchAck decode(const platform::Json& json);
    /// The same record read from a stored document's quick path (platform/JsonFlat.hpp).
    static WatchAck decodeRecord(const platform::json::FlatObject& record);
    /// Writes what `encode` gives, as text.
    void write(platform::json::FlatWriter& out) const;
    friend bool operator==(const WatchAck&, const WatchAck&) = default;
};

} // namespace zentrova::watch
