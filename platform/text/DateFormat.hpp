#pragma once
// A date format for one field template, calendar system, time zone and locale, with the locale's own
// pattern for the template's fields. Formatting may be called from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::platform::text {

class DateFormat {
public:
    /// Selects the constructor that takes a Unicode date pattern ("M月d日", "HH:mm") as it stands.
    struct UsePattern {};
    static constexpr UsePattern usePattern{};

    /// `templateText` names fields ("jm", "MMMd"); the locale's rules pick the pattern ("jm" becomes
    /// "HH:mm" in zh_CN). `calendar` is a calendar system ("gregorian", "buddhist", "japanese") and
    /// `timeZoneID` an IANA identifier. A template the locale cannot resolve is used as the pattern;
    /// a pattern that does not parse falls back to "yyyy-MM-dd HH:mm".
    DateFormat(std::string_view templateText, std::string_view calendar, std::string_view timeZoneID,
               std::string_view localeIdentifier);
    /// `pattern` is used as written, without the locale's field rules; one that does not parse falls
    /// back to "yyyy-MM-dd HH:mm".
    DateFormat(UsePattern, std::string_view pattern, std::string_view calendar, std::string_view timeZoneID,
               std::string_view localeIdentifier);
    ~DateFormat();
    DateFormat(const DateFormat&) = delete;
    DateFormat& operator=(const DateFormat&) = delete;

    /// `unixMs` is milliseconds since 1970.
    std::string format(std::int64_t unixMs) const;
    /// `unixMs` formatted with `pattern` as the UsePattern constructor reads it, through a formatter
    /// kept per thread for these arguments: building one costs far more than using it.
    static std::string format(UsePattern, std::string_view pattern, std::string_view calendar,
                              std::string_view timeZoneID, std::string_view localeIdentifier,
                              std::int64_t unixMs);
    /// The pattern chosen for the template.
    const std::string& pattern() const { return pattern_; }

    /// The IANA identifier of the host's time zone; nothing when the host names none.
    static std::optional<std::string> hostTimeZoneID();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string pattern_;
};

} // namespace zentrova::platform::text
