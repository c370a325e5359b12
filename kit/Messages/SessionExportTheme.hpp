#pragma once
// The colour scheme of an exported transcript's rendered pages.

#include "domain/Localization/ZVLanguage.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

enum class SessionExportTheme { light, dark };

struct SessionExportThemes {
    static constexpr std::array<SessionExportTheme, 2> allCases{SessionExportTheme::light,
                                                                SessionExportTheme::dark};
    /// "light" or "dark".
    static std::string_view rawValue(SessionExportTheme theme);
    /// Exactly "light" or "dark"; nothing for any other text.
    static std::optional<SessionExportTheme> fromRawValue(std::string_view raw);
    /// "浅色" or "深色", localised.
    static std::string title(SessionExportTheme theme,
                             domain::ZVLanguage language = domain::ZVLanguage::resolved());
};

} // namespace zentrova::kit
