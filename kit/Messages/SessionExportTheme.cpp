/*
 * Maps the theme to and from its stored text and to a localised title.
 */
#include "kit/Messages/SessionExportTheme.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

std::string_view SessionExportThemes::rawValue(SessionExportTheme theme) {
    // Tests for dark alone, so a further theme would be written as "light" until it gets a case
    // here and in fromRawValue.
    return theme == SessionExportTheme::dark ? "dark" : "light";
}

std::optional<SessionExportTheme> SessionExportThemes::fromRawValue(std::string_view raw) {
    if (raw == "light")
        return SessionExportTheme::light;
    if (raw == "dark")
        return SessionExportTheme::dark;
    // Matching is case-sensitive: "Dark" ends up here, and the caller picks the fallback.
    return std::nullopt;
}

std::string SessionExportThemes::title(SessionExportTheme theme, domain::ZVLanguage language) {
    return KitResources::tr(language, theme == SessionExportTheme::dark ? "深色" : "浅色");
}

} // namespace zentrova::kit
