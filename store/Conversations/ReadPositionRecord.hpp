#pragma once
// Where the user stopped reading one conversation, as stored.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

struct ReadPositionRecord {
    std::string conversationID;
    std::optional<std::string> lastReadMessageID{};
    /// Creation time of the last read message.
    std::int64_t lastReadCreatedMs = 0;
    std::optional<std::int64_t> lastReadSeq{};
    double anchorOffset = 0;
    std::int64_t createdMs = 0;
    std::int64_t updatedMs = 0;
    std::int64_t v = 1;

    friend bool operator==(const ReadPositionRecord&, const ReadPositionRecord&) = default;
};

} // namespace zentrova::store
