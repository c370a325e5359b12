/*
 * Reads a target from URL query items and writes one back, giving up on the whole list at the
 * first item that breaks a rule.
 */
#include "domain/Zent/ZentDeepTarget.hpp"

#include "domain/Zent/ZentAssistantRules.hpp"

namespace zentrova::domain {

std::optional<ZentDeepTarget> ZentDeepTarget::fromQueryItems(const std::vector<ZentQueryItem>& items) {
    ZentDeepTarget target;
    for (const auto& item : items) {
        if (item.name == "assistant") {
            // A field that is already set marks a repeat, so a second "assistant" is refused even
            // when both values agree.
            if (target.assistant || !item.value || !ZentAssistantRules::isValidID(*item.value))
                return std::nullopt;
            target.assistant = *item.value;
        } else if (item.name == "tab") {
            if (target.tab || !item.value)
                return std::nullopt;
            // Tested before the table, which has no "virtual" entry. A link read with tab=virtual
            // is written back by queryItems as tab=computer.
            if (*item.value == "virtual")
                target.tab = Tab::computer;
            else if (auto tab = tabNames.parse(*item.value))
                target.tab = *tab;
            else
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return target;
}

std::vector<ZentQueryItem> ZentDeepTarget::queryItems() const {
    std::vector<ZentQueryItem> items;
    if (assistant)
        items.push_back({"assistant", *assistant});
    if (tab)
        items.push_back({"tab", std::string(tabNames.name(*tab))});
    return items;
}

} // namespace zentrova::domain
