#pragma once
// One message of the agent inbox, as a computer's ring carries it. Read and deleted marks refer to it
// by `id` across every computer of the account. Times are epoch milliseconds.

#include "kit/Inbox/AgentInboxAttachment.hpp"
#include "kit/Inbox/AgentInboxKind.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct AgentInboxMessage {
    std::string id{};
    AgentInboxKind kind = AgentInboxKind::agentMessage;
    /// The posting agent; "custom" when the document names none.
    std::string agent = "custom";
    std::string title{};
    std::string body{};
    AgentInboxLevel level = AgentInboxLevel::info;
    std::int64_t createdAt = 0;
    std::string machineId{};
    std::optional<std::string> sessionId{};
    std::optional<std::string> scheduleId{};
    std::vector<AgentInboxAttachment> attachments{};

    /// Seconds since the epoch, with fractions.
    double date() const { return static_cast<double>(createdAt) / 1000.0; }
    bool hasAttachments() const { return !attachments.empty(); }
    bool isStandalone() const { return kit::isStandalone(kind); }

    /// Tolerant member by member; nothing when "id", "title", "body", "createdAt" or "machineId" is
    /// missing or of another kind. An unknown kind reads as an agent message, an unknown level as
    /// info; attachments that cannot be read, are empty or have no refs are dropped.
    static std::optional<AgentInboxMessage> decode(const platform::Json& json);
    /// The optional members only when present, "attachments" only when there are some.
    platform::Json encode() const;

    friend bool operator==(const AgentInboxMessage&, const AgentInboxMessage&) = default;
};

} // namespace zentrova::kit
