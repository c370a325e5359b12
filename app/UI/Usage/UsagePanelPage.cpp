/*
 * Gives the usage window's pages their text form, localised title and symbol name.
 */
#include "app/UI/Usage/UsagePanelPage.hpp"

#include "app/Localization/AppResources.hpp"

namespace zentrova::app {

std::string_view UsagePanelPages::rawValue(UsagePanelPage page) {
    return page == UsagePanelPage::settings ? "settings" : "usage";
}

// Searches allCases through rawValue, so both directions share one spelling. The match is exact:
// "Usage" or an empty text yields nullopt.
std::optional<UsagePanelPage> UsagePanelPages::fromRawValue(std::string_view text) {
    for (auto page : allCases)
        if (rawValue(page) == text)
            return page;
    return std::nullopt;
}

std::string UsagePanelPages::title(UsagePanelPage page) {
    return AppResources::tr(page == UsagePanelPage::settings ? "设置" : "用量");
}

std::string_view UsagePanelPages::symbol(UsagePanelPage page) {
    return page == UsagePanelPage::settings ? "gearshape" : "chart.bar";
}

} // namespace zentrova::app
