/*
 * Turns stored settings into the byte and age limits of the message cache. limits reads both
 * settings through setting, which passes the stored text to numericValue, and replaces whatever is
 * absent or not positive with the constants. No state is kept, so a changed setting takes effect
 * at the next call.
 */
#include "store/Conversations/DetailCacheDefaults.hpp"

#include "db/KXDB.hpp"
#include "platform/Json.hpp"

#include <cctype>
#include <limits>

namespace zentrova::store {

namespace {

// On overflow the signs of the factors pick the end of the range: equal signs give the maximum,
// different signs the minimum.
std::int64_t saturatingProduct(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) == (b < 0) ? std::numeric_limits<std::int64_t>::max()
                                  : std::numeric_limits<std::int64_t>::min();
    return product;
}

// The comparison in ORDER BY yields 1 for the phone row and sorts it first. Only that row is read,
// so a phone value that is not a number does not fall back to the shared one.
std::optional<std::int64_t> setting(db::KXDB& database, const char* key) {
    try {
        auto text = database.scalarText(
            "SELECT value_json FROM setting WHERE (surface = 'phone' OR surface = 'shared') AND key = ? AND "
            "deleted_ms IS NULL ORDER BY surface = 'phone' DESC LIMIT 1",
            {key});
        if (!text)
            return std::nullopt;
        return DetailCacheDefaults::numericValue(*text);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::int64_t> DetailCacheDefaults::settingNumber(db::KXDB& database,
                                                               const std::string& key) noexcept {
    return setting(database, key.c_str());
}

std::optional<std::int64_t> DetailCacheDefaults::numericValue(const std::string& valueJSON) {
    if (valueJSON.empty())
        return std::nullopt;
    if (auto whole = db::SQLiteValue::parseDecimalInteger(valueJSON))
        return whole;
    if (std::isspace(static_cast<unsigned char>(valueJSON.front())) ||
        std::isspace(static_cast<unsigned char>(valueJSON.back())))
        return std::nullopt;
    auto parsed = platform::json::tryParse(valueJSON);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    // A member of another type is passed over: {"value":"x","days":7} gives 7. A boolean counts as
    // 1 or 0.
    for (const char* member : {"value", "mb", "days"}) {
        auto found = parsed->find(member);
        if (found == parsed->end())
            continue;
        if (found->is_boolean())
            return found->get<bool>() ? 1 : 0;
        if (found->is_number())
            if (auto number = platform::json::truncatedNumber(*found))
                return number;
    }
    return std::nullopt;
}

DetailCacheEvictor::Limits DetailCacheDefaults::limits(db::KXDB* database) noexcept {
    if (!database)
        return {.maxBytes = maxBytes, .ttlMs = ttlMs};
    auto mb = setting(*database, maxMBKey);
    auto days = setting(*database, ttlDaysKey);
    // A stored 200 becomes 200 * 1,048,576 = 209,715,200 bytes; 0 or -5 falls back to 500 MB.
    const std::int64_t megabytes = mb && *mb > 0 ? *mb : maxMB;
    const std::int64_t dayCount = days && *days > 0 ? *days : ttlDays;
    return {.maxBytes = saturatingProduct(megabytes, bytesPerMB),
            .ttlMs = saturatingProduct(dayCount, msPerDay)};
}

} // namespace zentrova::store
