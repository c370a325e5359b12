/*
 * Checks identifiers and names for assistants and picks the language tag, all without state.
 * `validatedName` yields the composed form to store, while `isDuplicate` composes and lower-cases
 * both sides itself and so also works on names that never went through validation.
 */
#include "domain/Zent/ZentAssistantRules.hpp"

#include "domain/Zent/ZentAssistant.hpp"
#include "platform/text/CharacterCategory.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::domain {

namespace text = platform::text;

bool ZentAssistantRules::isValidID(std::string_view id) {
    // Counts bytes, which equals characters for any id that passes, since the loop below admits
    // ASCII only.
    if (id.empty() || id.size() > 64)
        return false;
    auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!lowerOrDigit(id.front()))
        return false;
    for (char c : id)
        if (!lowerOrDigit(c) && c != '-' && c != '_')
            return false; // also every byte of a non-ASCII scalar
    return true;
}

std::optional<std::string> ZentAssistantRules::validatedName(std::string_view raw) {
    // Composing comes before the length check: "e" followed by U+0301 becomes one scalar and uses
    // one of the 20 places.
    auto name = text::nfc(text::trim(raw, &text::isSpaceOrNewline));
    if (name.empty())
        return std::nullopt;
    const auto scalars = text::codePoints(name);
    if (scalars.size() > maxNameLength)
        return std::nullopt;
    // U+2028 and U+2029 have categories of their own, neither control nor format, and so are
    // tested by value.
    for (char32_t c : scalars)
        if (text::isControlOrFormat(c) || c == U'\u2028' || c == U'\u2029')
            return std::nullopt;
    return name;
}

bool ZentAssistantRules::isDuplicate(std::string_view name, const std::vector<ZentAssistantSummary>& among,
                                     const std::optional<std::string>& excluding) {
    const auto key = text::lowercased(text::nfc(name));
    for (const auto& summary : among) {
        // Skipping the excluded id lets an assistant keep its own name, or change only its case,
        // without clashing with itself.
        if ((excluding && summary.id == *excluding) || !summary.name)
            continue;
        if (text::lowercased(text::nfc(*summary.name)) == key)
            return true;
    }
    return false;
}

std::string ZentAssistantRules::lang(const std::vector<std::string>& preferredLanguages) {
    if (preferredLanguages.empty())
        return "en";
    // Only the first tag counts: "zh-TW" gives "zh-Hans", but "de" followed by "zh" gives "en".
    return text::lowercased(preferredLanguages.front()).starts_with("zh") ? "zh-Hans" : "en";
}

} // namespace zentrova::domain
