/*
 * Cuts texts to a byte limit, converts reply content to and from JSON, and picks the suggested
 * answers. capping works on any text and returns its flag, so setting truncated is left to the
 * caller.
 */
#include "watchkit/WatchReplyContent.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"
#include "watchkit/WatchKitResources.hpp"

namespace zentrova::watch {

namespace json = platform::json;
using platform::Json;

std::pair<std::string, bool> WatchReplyContent::capping(std::string_view text, std::int64_t byteLimit) {
    if (static_cast<std::int64_t>(text.size()) <= byteLimit)
        return {std::string(text), false};
    // Three bytes are set aside for "…" in UTF-8. With a limit of 10, the 12 bytes of "你好世界" get a
    // budget of 7; byte 7 lies inside "世", so keep backs up to 6 and the result is "你好…", 9 bytes.
    const std::int64_t budget = byteLimit - 3;
    std::size_t keep = 0;
    if (budget > 0) {
        keep = std::min(text.size(), static_cast<std::size_t>(budget));
        // Back up to the start of a scalar: never keep half of a multi-byte sequence.
        while (keep > 0 && keep < text.size() && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return {std::string(text.substr(0, keep)) + std::string(platform::text::ellipsis), true};
}

Json WatchReplyContent::encode() const {
    Json out{{"sessionId", sessionId}, {"reply", reply}, {"truncated", truncated}};
    // The key is left out, not written as null, when there is no message.
    if (userMessage)
        out["userMessage"] = *userMessage;
    return out;
}

WatchReplyContent WatchReplyContent::decode(const Json& object) {
    json::requireObject(object, "watch reply");
    return {json::requiredString(object, "sessionId"), json::requiredString(object, "reply"),
            json::optionalString(object, "userMessage"), json::requiredBool(object, "truncated")};
}

std::vector<std::string> WatchReplySuggestion::finishedChips() {
    return {trWatch("继续"), trWatch("可以"), trWatch("没了，谢谢")};
}

std::vector<std::string>
WatchReplySuggestion::chips(const std::optional<std::vector<std::string>>& questionOptions, bool finished) {
    std::vector<std::string> kept;
    if (questionOptions)
        for (const auto& option : *questionOptions)
            if (!platform::text::trim(option, platform::text::isWhiteSpace).empty())
                kept.push_back(option);
    // The finished chips replace an empty list but do not top up a short one: a single usable
    // option stays the only chip.
    if (kept.empty() && finished)
        kept = finishedChips();
    if (kept.size() > maxChips)
        kept.resize(maxChips);
    return kept;
}

} // namespace zentrova::watch
