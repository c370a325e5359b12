/*
 * Translates the turn boundary tokens for display and recognises them again in any supported
 * language. Display turns a token into its wording for one language. Recognition goes the other
 * way through a table of all wordings, which is built when a comparison first needs it. The event,
 * failure and interruption checks are all built on `matches`.
 */
#include "kit/Messages/TurnEventText.hpp"

#include "domain/Localization/ZVLocalizer.hpp"
#include "kit/Localization/KitResources.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace zentrova::kit {

namespace {

using Wordings = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

/// Each token with its wordings in every language, built once (a function-local static is safe under
/// concurrent first use) and only read afterwards.
const Wordings& wordings() {
    static const Wordings table = [] {
        Wordings built;
        const auto bundle = KitResources::bundle();
        for (auto token : TurnEventText::tokens) {
            auto& set = built[std::string(token)];
            // The token itself belongs to its set, whatever the translations yield.
            set.emplace(token);
            for (auto language : domain::ZVLanguage::allCases())
                set.insert(domain::ZVLocalizer::string(std::string(token), bundle.get(), language));
        }
        return built;
    }();
    return table;
}

bool isToken(std::string_view text) {
    return std::find(TurnEventText::tokens.begin(), TurnEventText::tokens.end(), text) !=
           TurnEventText::tokens.end();
}

} // namespace

std::string TurnEventText::display(std::string_view text) {
    return display(text, domain::ZVLanguage::resolved());
}

std::string TurnEventText::display(std::string_view text, domain::ZVLanguage language) {
    // Only the tokens themselves are translated; a wording already in some language comes back as
    // it is.
    if (!isToken(text))
        return std::string(text);
    return KitResources::tr(language, text);
}

bool TurnEventText::matches(std::string_view text, std::string_view token) {
    // An exact token is settled here without building the table.
    if (text == token)
        return true;
    const auto& table = wordings();
    auto it = table.find(token);
    // A `token` outside the fixed five has no entry and matches nothing but itself.
    return it != table.end() && it->second.contains(text);
}

bool TurnEventText::isEvent(std::string_view text) {
    return std::any_of(tokens.begin(), tokens.end(), [&](auto token) { return matches(text, token); });
}

bool TurnEventText::isFailed(std::string_view text) {
    return matches(text, failed);
}

bool TurnEventText::isInterrupted(std::string_view text) {
    // Cancelled and stopped turns both count as interrupted; a failed one has its own check.
    return matches(text, cancelled) || matches(text, stopped);
}

} // namespace zentrova::kit
