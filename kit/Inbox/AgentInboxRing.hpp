#pragma once
// The messages one computer publishes, stored under "inbox.v1." followed by its machine id.

#include "kit/Inbox/AgentInboxMessage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct AgentInboxRing {
    static constexpr std::int64_t schemaVersion = 1;
    static constexpr std::size_t maxMessages = 200;
    static constexpr std::string_view keyPrefix = "inbox.v1.";

    std::string machineId{};
    /// Epoch milliseconds of the last change; 0 when the document gives none.
    std::int64_t updatedAt = 0;
    std::vector<AgentInboxMessage> messages{};

    static std::string key(std::string_view machineId) {
        return std::string(keyPrefix) + std::string(machineId);
    }
    /// The machine id of a ring key; nothing for another key or the bare prefix.
    static std::optional<std::string> machineIdFromKey(std::string_view key) {
        if (!key.starts_with(keyPrefix) || key.size() == keyPrefix.size())
            return std::nullopt;
        return std::string(key.substr(keyPrefix.size()));
    }

    friend bool operator==(const AgentInboxRing&, const AgentInboxRing&) = default;
};

} // namespace zentrova::kit
