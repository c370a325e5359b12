#pragma once
// The local message cache's constants and the two limits the user can set ("cache.detail_max_mb",
// "cache.detail_ttl_days"; the phone surface wins over the shared one).

#include "store/Conversations/DetailCacheEvictor.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

struct DetailCacheDefaults {
    /// The page an open asks the caller to fetch.
    static constexpr int pageSize = 30;
    /// Live commits evict at most once per this interval.
    static constexpr std::int64_t evictionThrottleMs = 10'000;
    /// How long after its last open a session protects its conversation from eviction.
    static constexpr std::int64_t openProtectionMs = 1'800'000;
    static constexpr std::int64_t maxMB = 500;
    static constexpr std::int64_t ttlDays = 30;
    static constexpr std::int64_t bytesPerMB = 1'048'576;
    static constexpr std::int64_t msPerDay = 86'400'000;
    static constexpr std::int64_t maxBytes = maxMB * bytesPerMB;
    static constexpr std::int64_t ttlMs = ttlDays * msPerDay;

    static constexpr const char* maxMBKey = "cache.detail_max_mb";
    static constexpr const char* ttlDaysKey = "cache.detail_ttl_days";

    /// The defaults without a database; a missing, unreadable or non-positive setting is its default.
    /// Products past the 64-bit range are held at its limit. Never throws.
    static DetailCacheEvictor::Limits limits(db::KXDB* database) noexcept;

    /// A stored setting value read as a whole number: a signed decimal text, or the first of the
    /// members "value", "mb" and "days" of an object that holds a number. Nothing otherwise.
    static std::optional<std::int64_t> numericValue(const std::string& valueJSON);
    /// The live setting `key` of the phone surface, else the shared one, as a whole number; nothing
    /// when absent, not a number or unreadable. Never throws.
    static std::optional<std::int64_t> settingNumber(db::KXDB& database, const std::string& key) noexcept;
};

} // namespace zentrova::store
