/*
 * Converts attachments between their JSON form and the struct, and hands one over as a file to
 * download. Decoding gathers the required fields first and fills the result only once they are all
 * there, so a caller gets a whole attachment or nothing.
 */
#include "kit/Inbox/AgentInboxAttachment.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

std::optional<AgentInboxAttachment> AgentInboxAttachment::decode(const platform::Json& value) {
    if (!value.is_object())
        return std::nullopt;
    auto id = json::tolerantString(value, "id");
    auto sessionId = json::tolerantString(value, "sessionId");
    auto name = json::tolerantString(value, "name");
    auto size = json::tolerantInt(value, "size");
    const platform::Json* refs = json::tolerantArray(value, "refs");
    if (!id || !sessionId || !name || !size || refs == nullptr)
        return std::nullopt;
    AgentInboxAttachment out;
    for (const auto& ref : *refs) {
        // One ref that is not a string rejects the attachment, because skipping it would leave a
        // gap in the chunk order. An empty list is accepted.
        if (!ref.is_string())
            return std::nullopt;
        out.refs.push_back(ref.get<std::string>());
    }
    out.id = std::move(*id);
    out.sessionId = std::move(*sessionId);
    out.name = std::move(*name);
    out.size = *size;
    // The type is optional: without it the attachment still decodes.
    out.mimeType = json::tolerantString(value, "mimeType");
    return out;
}

platform::Json AgentInboxAttachment::encode() const {
    platform::Json out{{"id", id}, {"sessionId", sessionId}, {"refs", refs}, {"name", name}, {"size", size}};
    if (mimeType)
        out["mimeType"] = *mimeType;
    return out;
}

IncomingFile AgentInboxAttachment::incomingFile(std::optional<std::string> note) const {
    return IncomingFile{
        .id = id, .name = name, .size = size, .mimeType = mimeType, .refs = refs, .note = std::move(note)};
}

} // namespace zentrova::kit
