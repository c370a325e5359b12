/*
 * Deletes usage rows that have passed their age limits and adds up how many went. The four tables
 * and the running counters in diag_stat are handled in one transaction, and the caller gets the
 * counts per table or an error text.
 */
#include "store/Usage/UsageRetention.hpp"

#include "db/KXDB.hpp"
#include "store/Usage/UsageDayText.hpp"
#include "store/Usage/UsageQuotaSampler.hpp"
#include "store/Usage/UsageUnits.hpp"

namespace zentrova::store {

namespace {
// The millisecond limits are multiples of exactly 24 hours, whereas the usage_day limit follows
// calendar days.
constexpr std::int64_t dayMs = 86'400'000;
} // namespace

std::int64_t UsageRetention::Result::total() const {
    std::int64_t sum = 0;
    for (const auto& [table, count] : deleted)
        sum += count;
    return sum;
}

// The database is held by pointer and must outlive this object.
UsageRetention::UsageRetention(db::KXDB& database, domain::AppCalendar calendar)
    : database_(&database)
    , calendar_(std::move(calendar)) {}

std::string UsageRetention::dayString(int daysAgo, kit::UsageDate now, const domain::AppCalendar& calendar) {
    return UsageDayText::dayString(daysAgo, now, calendar);
}

UsageRetention::Result UsageRetention::run(kit::UsageDate now) const {
    const std::int64_t nowMs = usageunits::epochMs(now);
    const std::string dayCutoff = dayString(dailyDays, now, calendar_);
    try {
        Result result;
        database_->transaction([&](db::KXDB& db) {
            // Day texts of the form yyyy-MM-dd sort as dates, so a text comparison is enough. The
            // cutoff day itself is kept.
            result.deleted["usage_day"] =
                db.executeCountingChanges("DELETE FROM usage_day WHERE day < ?", {dayCutoff});
            // Sessions without a last activity time are kept, whatever their age.
            result.deleted["usage_session"] = db.executeCountingChanges(
                "DELETE FROM usage_session WHERE last_activity_ms IS NOT NULL AND last_activity_ms < ?",
                {nowMs - sessionDays * dayMs});
            // Thinning runs first and the age limit then takes from what is left, so no row is
            // counted twice in the sum.
            const std::int64_t thinned = UsageQuotaSampler::downsample(db, now);
            result.deleted["usage_window_sample"] =
                thinned + db.executeCountingChanges("DELETE FROM usage_window_sample WHERE observed_ms < ?",
                                                    {nowMs - sampleDays * dayMs});
            result.deleted["usage_alert_event"] = db.executeCountingChanges(
                "DELETE FROM usage_alert_event WHERE fired_ms < ?", {nowMs - alertDays * dayMs});
            for (const auto& [table, count] : result.deleted) {
                if (count < 1)
                    continue;
                // The count is bound twice, for a new row and for adding to an existing one: a
                // stored 40 and 5 deleted rows give 45.
                db.execute("INSERT INTO diag_stat (key, value_json, updated_ms, v)\n"
                           "VALUES (?, json_object('count', ?), ?, 1)\n"
                           "ON CONFLICT(key) DO UPDATE SET\n"
                           "  value_json = json_object('count', COALESCE(json_extract(diag_stat.value_json, "
                           "'$.count'), 0) + ?),\n"
                           "  updated_ms = excluded.updated_ms",
                           {"usage_retention." + table, count, nowMs, count});
            }
        });
        return result;
    } catch (...) {
        // A failure inside the block does not reach the caller as an exception. The counts
        // gathered so far are discarded with it.
        return Result{{}, "retention-failed"};
    }
}

} // namespace zentrova::store
