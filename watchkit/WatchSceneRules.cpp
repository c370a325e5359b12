/*
 * Answers small questions for the watch screens from the arguments alone, with no stored state, so
 * the functions can be called in any order. Two of them work on text: both count characters as
 * platform::text splits them, not bytes, so the limits mean the same for Chinese and Latin text.
 */
#include "watchkit/WatchSceneRules.hpp"

#include "platform/text/CharacterCategory.hpp"
#include "platform/text/Text.hpp"
#include "watchkit/WatchKitResources.hpp"

#include <algorithm>
#include <chrono>

namespace zentrova::watch {

namespace text = platform::text;

std::optional<WatchVoiceTarget> WatchReturnRule::target(const std::optional<WatchHandledSession>& after,
                                                        WatchTime now) {
    if (!after)
        return std::nullopt;
    const double since = std::chrono::duration<double>(now - after->handledAt).count();
    // The window includes its start but not its end: 0 s and 59.9 s pass, 60 s does not.
    if (!(since >= 0 && since < holdSeconds))
        return std::nullopt;
    WatchVoiceTarget target;
    target.kind = WatchVoiceTarget::Kind::session;
    target.sessionId = after->sessionId;
    target.agentId = after->agentId;
    target.agentName = after->agentName;
    target.title = after->title;
    target.computerName = after->computerName;
    target.canSend = true;
    target.isLive = true;
    return target;
}

bool WatchWristRule::cancelsListening(bool dimmed, Scene scene, bool recording) {
    if (dimmed)
        return true;
    // An inactive scene ends only a recording in progress, while dimming or the background ends
    // listening in any state.
    switch (scene) {
    case Scene::background:
        return true;
    case Scene::inactive:
        return recording;
    case Scene::active:
        break;
    }
    return false;
}

std::optional<std::string> WatchComplicationRule::idleVoiceLine(const WatchGlance& glance) {
    if (glance.waiting != 0 || glance.running != 0 || glance.computersTotal < 1 || !glance.defaultSession)
        return std::nullopt;
    return trvWatch("对 %@ 说话", {*glance.defaultSession});
}

// Punctuation is dropped before both checks, so "Um..." becomes "um" and is refused as filler,
// "嗯。" fails the length check with one character, and "OK!" passes.
bool WatchTranscriptRule::isSendable(std::string_view transcript) {
    std::string kept;
    std::size_t count = 0;
    for (const auto& character : text::characters(transcript)) {
        const char32_t c = text::firstCodePoint(character);
        if (text::isWhiteSpace(c) || text::isPunctuation(c) || text::isSymbol(c))
            continue;
        kept += character;
        ++count;
    }
    if (count < minimumLength)
        return false;
    const auto lowered = text::lowercased(kept);
    return std::find(filler.begin(), filler.end(), lowered) == filler.end();
}

std::string WatchComputerName::shortName(std::string_view name) {
    const auto trimmed = text::trim(name, text::isWhiteSpace);
    if (text::characterCount(trimmed) <= maxLength)
        return trimmed;
    std::vector<std::string> kept;
    for (auto& piece : text::split(trimmed, [](char32_t c) { return c == U' '; }))
        if (std::find(generic.begin(), generic.end(), piece) == generic.end())
            kept.push_back(std::move(piece));
    // Only a single remaining word can stand for the computer: "我的 MacBook Pro" gives "Pro".
    // "Office Mac Studio" keeps two words, so the full name is cut to five characters plus the
    // ellipsis.
    if (kept.size() == 1 && text::characterCount(kept.front()) <= maxLength)
        return kept.front();
    return text::prefixCharacters(trimmed, maxLength - 1) + std::string(text::ellipsis);
}

} // namespace zentrova::watch
