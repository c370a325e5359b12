#pragma once
// One file sent with an inbox message: the chunk refs in the relay's attachment store, in chunk
// order, and the relay session through which they are downloaded.

#include "kit/Files/IncomingFile.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct AgentInboxAttachment {
    std::string id{};
    std::string sessionId{};
    std::vector<std::string> refs{};
    std::string name{};
    std::int64_t size = 0;
    std::optional<std::string> mimeType{};

    /// Nothing when "id", "sessionId", "refs", "name" or "size" is missing or of another kind.
    static std::optional<AgentInboxAttachment> decode(const platform::Json& json);
    /// "mimeType" only when present.
    platform::Json encode() const;
    /// The file as the download takes it; the session id travels beside it.
    IncomingFile incomingFile(std::optional<std::string> note) const;

    friend bool operator==(const AgentInboxAttachment&, const AgentInboxAttachment&) = default;
};

} // namespace zentrova::kit
