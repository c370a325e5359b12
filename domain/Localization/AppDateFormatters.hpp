#pragma once
// Shared, cached date formatters per template and calendar in the user-interface language, so callers
// that format many dates do not build a formatter per call.

#include "domain/Localization/AppCalendar.hpp"
#include "domain/Localization/AppDateFormatter.hpp"

#include <cstddef>
#include <memory>
#include <string_view>

namespace zentrova::domain {

struct AppDateFormatters {
    /// When an insertion finds more than this many formatters, the cache is emptied whole first.
    static constexpr std::size_t capacity = 64;

    /// The formatter for a template ("jm", "E", "MMMd") and calendar in the locale of
    /// `ZVLanguage::resolved()`. Two callers asking for the same key get the same formatter.
    static std::shared_ptr<const AppDateFormatter> formatter(std::string_view templateText,
                                                             const AppCalendar& calendar);
    /// The number of cached formatters.
    static std::size_t cacheSize();
};

} // namespace zentrova::domain
