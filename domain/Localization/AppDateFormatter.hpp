#pragma once
// A shared date formatter for one template, calendar, time zone and locale. Callers only format with
// it; it may be used from any thread.

#include "domain/Localization/AppCalendar.hpp"
#include "platform/text/DateFormat.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::domain {

class AppDateFormatter {
public:
    /// The pattern the locale's rules pick for the template's fields ("jm" → "HH:mm" in zh_CN).
    AppDateFormatter(std::string_view templateText, const AppCalendar& calendar,
                     std::string_view localeIdentifier);
    AppDateFormatter(const AppDateFormatter&) = delete;
    AppDateFormatter& operator=(const AppDateFormatter&) = delete;

    std::string format(std::chrono::system_clock::time_point date) const;
    /// `unixMs` is milliseconds since 1970.
    std::string format(std::int64_t unixMs) const;
    const std::string& pattern() const { return format_.pattern(); }

private:
    platform::text::DateFormat format_;
};

} // namespace zentrova::domain
