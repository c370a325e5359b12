#include "domain/Localization/AppDateFormatter.hpp"

#include "domain/IcuStrings.hpp"
#include "domain/Localization/AppCalendar.hpp"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace zentrova::domain {

namespace {

using icu_strings::fromUTF8;
using icu_strings::toUTF8;

} // namespace

struct AppDateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

AppDateFormatter::AppDateFormatter(std::string_view templateText, const AppCalendar& calendar,
                                   std::string_view localeIdentifier)
    : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(std::string(localeIdentifier).c_str());
    locale.setKeywordValue("calendar", calendar.identifier.c_str(), status);
    status = U_ZERO_ERROR;

    icu::UnicodeString pattern = fromUTF8(templateText);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_SUCCESS(status) && generator) {
        icu::UnicodeString best = generator->getBestPattern(fromUTF8(templateText), status);
        if (U_SUCCESS(status))
            pattern = best;
    }
    pattern_ = toUTF8(pattern);

    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(fromUTF8(calendar.timeZoneID)));
    status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        format =
            std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy-MM-dd HH:mm"), locale, status);
    }
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> icuCalendar(icu::Calendar::createInstance(*zone, locale, status));
    if (U_SUCCESS(status) && icuCalendar)
        format->adoptCalendar(icuCalendar.release());
    format->setTimeZone(*zone);
    impl_->format = std::move(format);
}

AppDateFormatter::~AppDateFormatter() = default;

std::string AppDateFormatter::format(std::int64_t unixMs) const {
    icu::UnicodeString out;
    std::lock_guard lock(mutex_);
    impl_->format->format(static_cast<UDate>(unixMs), out);
    return toUTF8(out);
}

std::string AppDateFormatter::format(std::chrono::system_clock::time_point date) const {
    return format(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

} // namespace zentrova::domain
