#include "kit/Inbox/AgentInboxMessage.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

std::optional<AgentInboxMessage> AgentInboxMessage::decode(const platform::Json& value) {
    if (!value.is_object())
        return std::nullopt;
    auto id = json::tolerantString(value, "id");
    auto title = json::tolerantString(value, "title");
    auto body = json::tolerantString(value, "body");
    auto createdAt = json::tolerantInt(value, "createdAt");
    auto machineId = json::tolerantString(value, "machineId");
    if (!id || !title || !body || !createdAt || !machineId)
        return std::nullopt;

    AgentInboxMessage out;
    out.id = std::move(*id);
    out.title = std::move(*title);
    out.body = std::move(*body);
    out.createdAt = *createdAt;
    out.machineId = std::move(*machineId);
    if (auto kind = json::tolerantString(value, "kind"))
        out.kind = agentInboxKindWire.parse(*kind).value_or(AgentInboxKind::agentMessage);
    if (auto agent = json::tolerantString(value, "agent"))
        out.agent = std::move(*agent);
    if (auto level = json::tolerantString(value, "level"))
        out.level = agentInboxLevelWire.parse(*level).value_or(AgentInboxLevel::info);
    out.sessionId = json::tolerantString(value, "sessionId");
    out.scheduleId = json::tolerantString(value, "scheduleId");
    if (const platform::Json* attachments = json::tolerantArray(value, "attachments"))
        for (const auto& element : *attachments)
            if (auto attachment = AgentInboxAttachment::decode(element))
                if (attachment->size > 0 && !attachment->refs.empty())
                    out.attachments.push_back(std::move(*attachment));
    return out;
}

platform::Json AgentInboxMessage::encode() const {
    platform::Json out{{"id", id},
                       {"kind", std::string(agentInboxKindWire.name(kind))},
                       {"agent", agent},
                       {"title", title},
                       {"body", body},
                       {"level", std::string(agentInboxLevelWire.name(level))},
                       {"createdAt", createdAt},
                       {"machineId", machineId}};
    if (sessionId)
        out["sessionId"] = *sessionId;
    if (scheduleId)
        out["scheduleId"] = *scheduleId;
    if (!attachments.empty()) {
        platform::Json list = platform::Json::array();
        for (const auto& attachment : attachments)
            list.push_back(attachment.encode());
        out["attachments"] = std::move(list);
    }
    return out;
}

} // namespace zentrova::kit
