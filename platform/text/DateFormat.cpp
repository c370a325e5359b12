/*
 * Formats points in time through ICU for a given calendar system, time zone and locale. One
 * constructor lets the locale derive a pattern from a field template, the other takes the pattern
 * as written; both finish in makeFormat. Each object guards its single ICU formatter with a mutex.
 * The static format function keeps finished objects in a cache per thread and passes the time on
 * to them.
 */
#include "platform/text/DateFormat.hpp"

#include "platform/text/IcuText.hpp"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <array>
#include <map>
#include <mutex>

namespace zentrova::platform::text {

using icu_text::fromUTF8;
using icu_text::toUTF8;

struct DateFormat::Impl {
    // ICU's formatters are not safe for concurrent use; one call formats at a time.
    std::mutex lock;
    std::unique_ptr<icu::SimpleDateFormat> format;
};

namespace {

icu::Locale localeWithCalendar(std::string_view localeIdentifier, std::string_view calendar) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(std::string(localeIdentifier).c_str());
    // The calendar travels inside the locale, so the pattern generator, the formatter and the
    // calendar object are all built from the same choice.
    locale.setKeywordValue("calendar", std::string(calendar).c_str(), status);
    return locale;
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(const icu::UnicodeString& pattern,
                                                  const icu::Locale& locale, std::string_view timeZoneID) {
    // For an identifier it does not know, ICU returns a zone with GMT rules and not null, so the
    // later dereference holds.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(fromUTF8(timeZoneID)));
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) {
        // The failed status must be cleared, or the constructor with the fallback pattern would
        // fail at once as well.
        status = U_ZERO_ERROR;
        format =
            std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy-MM-dd HH:mm"), locale, status);
    }
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> icuCalendar(icu::Calendar::createInstance(*zone, locale, status));
    // The formatter takes ownership of the calendar, hence release(). If no calendar could be
    // made, it keeps the one it created itself.
    if (U_SUCCESS(status) && icuCalendar)
        format->adoptCalendar(icuCalendar.release());
    // Set last so that the zone applies to whichever calendar the formatter now holds.
    format->setTimeZone(*zone);
    return format;
}

} // namespace

DateFormat::DateFormat(std::string_view templateText, std::string_view calendar, std::string_view timeZoneID,
                       std::string_view localeIdentifier)
    : impl_(std::make_unique<Impl>()) {
    const icu::Locale locale = localeWithCalendar(localeIdentifier, calendar);
    UErrorCode status = U_ZERO_ERROR;
    // Starts as the template itself, which therefore remains in use if any of the following steps
    // fails.
    icu::UnicodeString pattern = fromUTF8(templateText);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_SUCCESS(status) && generator) {
        icu::UnicodeString best = generator->getBestPattern(fromUTF8(templateText), status);
        if (U_SUCCESS(status))
            pattern = best;
    }
    // Records the choice before makeFormat runs, so pattern() does not show a fallback made there.
    pattern_ = toUTF8(pattern);
    impl_->format = makeFormat(pattern, locale, timeZoneID);
}

DateFormat::DateFormat(UsePattern, std::string_view pattern, std::string_view calendar,
                       std::string_view timeZoneID, std::string_view localeIdentifier)
    : impl_(std::make_unique<Impl>()) {
    pattern_ = std::string(pattern);
    impl_->format = makeFormat(fromUTF8(pattern), localeWithCalendar(localeIdentifier, calendar), timeZoneID);
}

// Defined here because destroying impl_ needs the complete Impl type.
DateFormat::~DateFormat() = default;

std::string DateFormat::format(std::int64_t unixMs) const {
    icu::UnicodeString out;
    // Taken even though the method is const: ICU's formatter changes its internal calendar while
    // it formats.
    std::lock_guard guard(impl_->lock);
    impl_->format->format(static_cast<UDate>(unixMs), out);
    return toUTF8(out);
}

std::string DateFormat::format(UsePattern, std::string_view pattern, std::string_view calendar,
                               std::string_view timeZoneID, std::string_view localeIdentifier,
                               std::int64_t unixMs) {
    using Key = std::array<std::string, 4>;
    // With one cache per thread the map needs no lock, and its formatters are not shared between
    // threads.
    thread_local std::map<Key, std::unique_ptr<DateFormat>> cache;
    // All four arguments that shape a formatter are in the key; the time is not, since it differs
    // from call to call.
    Key key{std::string(pattern), std::string(calendar), std::string(timeZoneID),
            std::string(localeIdentifier)};
    auto found = cache.find(key);
    if (found == cache.end()) {
        // Emptying the whole map does no harm to found, which held end() and is assigned again
        // below.
        if (cache.size() >= 64) // a bound, should callers ever pass many distinct patterns
            cache.clear();
        auto built =
            std::make_unique<DateFormat>(usePattern, pattern, calendar, timeZoneID, localeIdentifier);
        found = cache.emplace(std::move(key), std::move(built)).first;
    }
    return found->second->format(unixMs);
}

std::optional<std::string> DateFormat::hostTimeZoneID() {
    // Asks the host directly instead of using ICU's default zone, which a program can change.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone)
        zone->getID(id);
    if (id.isEmpty())
        return std::nullopt;
    return toUTF8(id);
}

} // namespace zentrova::platform::text
