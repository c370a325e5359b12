/*
 * Builds a formatter on the first request for a template, calendar and language, and shares that
 * object with later callers. The language is resolved on each call and is part of the key, so a
 * change of language leads to other entries.
 */
#include "domain/Localization/AppDateFormatters.hpp"

#include "domain/Localization/ZVLanguage.hpp"

#include <map>
#include <mutex>
#include <string>

namespace zentrova::domain {

namespace {

struct Cache {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const AppDateFormatter>, std::less<>> formatters;
};

Cache& cache() {
    static Cache c;
    return c;
}

} // namespace

std::shared_ptr<const AppDateFormatter> AppDateFormatters::formatter(std::string_view templateText,
                                                                     const AppCalendar& calendar) {
    const std::string_view locale = ZVLanguage::resolved().localeIdentifier();
    std::string key = std::string(templateText) + "|" + calendar.identifier + "|" + calendar.timeZoneID +
                      "|" + std::string(locale);
    auto& c = cache();
    // Held while the formatter is built, so two threads cannot build the same one.
    std::lock_guard guard(c.lock);
    if (auto it = c.formatters.find(key); it != c.formatters.end())
        return it->second;
    auto made = std::make_shared<const AppDateFormatter>(templateText, calendar, locale);
    // Tested before the insertion, so the map can reach 65 entries and the next new key empties
    // it. Formatters already handed out live on through their shared pointers.
    if (c.formatters.size() > capacity)
        c.formatters.clear();
    c.formatters.emplace(std::move(key), made);
    return made;
}

std::size_t AppDateFormatters::cacheSize() {
    auto& c = cache();
    std::lock_guard guard(c.lock);
    return c.formatters.size();
}

} // namespace zentrova::domain
