#include "kit/Sync/SyncCoordinator.hpp"

#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "kit/SessionCrypto.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <set>

namespace zentrova::kit {

bool SyncCoordinator::isDisplayRole(std::string_view role) {
    if (platform::text::trim(role, platform::text::isWhiteSpace).empty())
        return false;
    return role != RawChatMessage::undecryptableRole && role != RawChatMessage::unsupportedFormatRole &&
           role != RawChatMessage::historyGapRole;
}

RawChatMessage SyncCoordinator::rawChatMessage(const SessionMessage& message, const SessionCrypto& crypto) {
    RawChatMessage raw;
    raw.id = message.id;
    raw.seq = message.seq;
    raw.localId = message.localId;
    raw.createdAt = message.createdAt;
    std::optional<platform::Bytes> plain;
    try {
        plain = crypto.decryptMessage(message);
    } catch (...) {
        raw.role = std::string(RawChatMessage::undecryptableRole);
        return raw;
    }
    raw.role = std::string(RawChatMessage::unsupportedFormatRole);
    auto value = MessageJSONValue::decodeText(platform::textOf(*plain));
    const auto* object = value ? value->objectValue() : nullptr;
    const auto* role = object ? MessageJSONValue::string(*object, "role") : nullptr;
    if (role == nullptr || !isDisplayRole(*role))
        return raw;
    raw.role = *role;
    if (const auto* content = MessageJSONValue::member(*object, "content"))
        raw.content = MessageJSONValue(*content);
    if (const auto* meta = MessageJSONValue::object(*object, "meta")) {
        const auto* src = MessageJSONValue::string(*meta, "src");
        raw.isRelay = src != nullptr && *src == "relay";
    }
    return raw;
}

SyncCoordinator::TranscriptPage SyncCoordinator::transcriptPage(const std::vector<SessionMessage>& messages,
                                                                std::string_view sessionID,
                                                                const SessionCrypto& crypto) {
    std::vector<const SessionMessage*> sorted;
    sorted.reserve(messages.size());
    for (const auto& message : messages)
        sorted.push_back(&message);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SessionMessage* a, const SessionMessage* b) { return a->seq < b->seq; });
    std::set<std::string> seen;
    std::vector<RawChatMessage> raw;
    for (const auto* message : sorted)
        if (seen.insert(message->id).second)
            raw.push_back(rawChatMessage(*message, crypto));
    auto result = MessageNormalizer::normalizeWithSubagents(raw);
    TranscriptPage page;
    page.items = std::move(result.items);
    std::unordered_map<std::string, std::string> sources(result.sourceMessageIDs.begin(),
                                                         result.sourceMessageIDs.end());
    auto targets = ReplyReadTarget::latest(sessionID, raw, nullptr, page.items, sources);
    if (auto it = targets.find(std::string(sessionID)); it != targets.end())
        page.target = it->second;
    return page;
}

std::optional<std::string> SyncCoordinator::customTitle(const std::optional<SessionMetadata>& metadata) {
    if (!metadata)
        return std::nullopt;
    std::optional<std::string> candidate = metadata->name;
    if (!candidate && metadata->bot)
        candidate = metadata->bot->name;
    if (!candidate)
        return std::nullopt;
    auto trimmed = platform::text::trim(*candidate, platform::text::isWhiteSpace);
    if (trimmed.empty())
        return std::nullopt;
    if (!metadata->zentrovaMirror || metadata->nameCustom == true)
        return trimmed;
    return std::nullopt;
}

} // namespace zentrova::kit
