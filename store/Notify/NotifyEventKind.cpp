/*
 * Maps a push's kind text to an event kind: the text is trimmed, looked up in the wire table, then
 * compared with two further spellings; anything else gives no kind.
 */
#include "store/Notify/NotifyEventKind.hpp"

#include "platform/text/Text.hpp"

namespace zentrova::store {

std::optional<NotifyEventKind> notifyEventKind(const std::optional<std::string_view>& pushKind) {
    if (!pushKind)
        return std::nullopt;
    const std::string text = platform::text::trim(*pushKind, platform::text::isSpaceOrNewline);
    if (text.empty())
        return std::nullopt;
    if (auto kind = notifyEventKindWire.parse(text))
        return kind;
    if (text == "subagentDone")
        return NotifyEventKind::subagentDone;
    if (text == "usageAlert")
        return NotifyEventKind::usageAlert;
    return std::nullopt;
}

} // namespace zentrova::store
