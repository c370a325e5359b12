/*
 * Decides which quota readings to store, keeps the stored history small and reads it back per day.
 * A reading is compared with the newest sample of its series, stored if it tells something new,
 * and followed by a trim of that series. Thinning by hour is a separate pass over all series, run
 * by retention.
 */
#include "store/Usage/UsageQuotaSampler.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/USRepository.hpp"
#include "kit/Usage/UsageQuotaHistory.hpp"
#include "kit/Usage/UsageQuotaWindow.hpp"
#include "store/Usage/UsageUnits.hpp"

#include <cmath>

namespace zentrova::store {

namespace {

using db::SQLiteValue;

const std::string lastSampleSQL = "SELECT observed_ms, used_percent, resets_ms FROM usage_window_sample\n"
                                  "WHERE machine_id = ? AND agent_id = ? AND window_id = ?\n"
                                  "ORDER BY observed_ms DESC LIMIT 1";

// Used before and after thinning with the same cutoff, so that the difference is the number of
// rows removed.
const std::string countSQL = "SELECT COUNT(*) FROM usage_window_sample WHERE observed_ms <= ?";

} // namespace

void UsageQuotaSampler::recordIfNeeded(db::KXDB& database, const std::string& machineID,
                                       const std::string& agentID, const kit::UsageQuotaWindow& window,
                                       kit::UsageDate /*now*/) {
    // Missing flags count in favour of the reading: no placeholder flag means a real window, no
    // usageKnown flag means known usage.
    if (window.isPlaceholder.value_or(false) || !window.usageKnown.value_or(true))
        return;
    if (!window.usedPercent || !std::isfinite(*window.usedPercent) || !window.observedAt)
        return;
    const std::int64_t observedMs = usageunits::epochMs(*window.observedAt);
    const std::optional<std::int64_t> resetsMs = usageunits::epochMs(window.resetsAt);
    // The newest sample has to be read before the upsert, or the reading would be compared with
    // itself.
    if (!shouldRecord(lastSample(database, machineID, agentID, window.id), *window.usedPercent, resetsMs,
                      observedMs))
        return;
    std::optional<std::string> sourceKind;
    if (window.source)
        sourceKind = std::string(kit::rawValue(window.source->kind));
    database.us().usageWindowSamples().upsert(
        db::UsageWindowSample{machineID, agentID, window.id, observedMs, *window.usedPercent,
                              window.windowMinutes, resetsMs, window.planType, sourceKind, 1});
    // The new row is later than all others of its series, so the trim removes old rows and never
    // the one just stored.
    enforceCap(database, machineID, agentID, window.id);
}

// Here p is the used percentage, r the reset time and t the observation time in milliseconds.
// After a sample of 40.0 with the same reset time, 40.3 twenty minutes later is skipped, 40.5 is
// stored, and 40.3 is stored once a full hour has passed.
bool UsageQuotaSampler::shouldRecord(const std::optional<LastSample>& last, double p,
                                     std::optional<std::int64_t> r, std::int64_t t) {
    if (!std::isfinite(p) || p < 0 || p > 100 || t < 1)
        return false;
    if (!last)
        return true;
    // A reading that is repeated or arrives late is dropped, so each series only grows forward in
    // time.
    if (last->observedMs >= t)
        return false;
    // A reset time that moved or vanished counts as a change; one that appears where the last
    // sample had none does not.
    const bool resetChanged = last->resetsMs && (!r || *r != *last->resetsMs);
    // Catches a new window whose level fell or hardly moved, such as 80 to 80.2, which the next
    // test would miss. A larger rise is left to that test.
    if (resetChanged && p <= last->usedPercent + minChange)
        return true;
    if (std::fabs(p - last->usedPercent) >= minChange)
        return true;
    // Both are positive here (t > last), so the difference cannot overflow past the heartbeat test.
    return t - last->observedMs >= unchangedHeartbeatMs;
}

std::optional<UsageQuotaSampler::LastSample> UsageQuotaSampler::lastSample(db::KXDB& database,
                                                                           const std::string& machineID,
                                                                           const std::string& agentID,
                                                                           const std::string& windowID) {
    auto row = database.queryOne(lastSampleSQL, {machineID, agentID, windowID});
    if (!row)
        return std::nullopt;
    return LastSample{row->int64("observed_ms"), row->real("used_percent"), row->optionalInt64("resets_ms")};
}

void UsageQuotaSampler::enforceCap(db::KXDB& database, const std::string& machineID,
                                   const std::string& agentID, const std::string& windowID) {
    auto count = database.scalarInt64(
        "SELECT COUNT(*) FROM usage_window_sample WHERE machine_id = ? AND agent_id = ? AND window_id = ?",
        {machineID, agentID, windowID});
    // Below the cap the delete, with its sorted subquery, is not run at all.
    if (!count || *count <= maxPerWindow)
        return;
    // The series is bound twice, once for the rows to delete and once for the newest ones to keep.
    // With 721 samples at different times, the oldest one goes.
    database.execute("DELETE FROM usage_window_sample\n"
                     "WHERE machine_id = ? AND agent_id = ? AND window_id = ?\n"
                     "  AND observed_ms NOT IN (\n"
                     "    SELECT observed_ms FROM usage_window_sample\n"
                     "    WHERE machine_id = ? AND agent_id = ? AND window_id = ?\n"
                     "    ORDER BY observed_ms DESC LIMIT ?)",
                     {machineID, agentID, windowID, machineID, agentID, windowID, SQLiteValue(maxPerWindow)});
}

std::int64_t UsageQuotaSampler::downsample(db::KXDB& database, kit::UsageDate now) {
    // A sample exactly 48 hours old already counts as old, here and in both queries.
    const std::int64_t cutoff = usageunits::epochMs(now) - denseWindowMs;
    auto before = database.scalarInt64(countSQL, {cutoff});
    if (!before || *before < 1)
        return 0;
    // The survivors are named by series and time together: a time that is the newest of one series'
    // hour must not keep a sample of another series alive.
    database.execute("DELETE FROM usage_window_sample\n"
                     "WHERE observed_ms <= ?\n"
                     "  AND (machine_id, agent_id, window_id, observed_ms) NOT IN (\n"
                     "    SELECT machine_id, agent_id, window_id, MAX(observed_ms)\n"
                     "    FROM usage_window_sample\n"
                     "    WHERE observed_ms <= ?\n"
                     "    GROUP BY machine_id, agent_id, window_id, observed_ms / 3600000)",
                     {cutoff, cutoff});
    const std::int64_t after = database.scalarInt64(countSQL, {cutoff}).value_or(0);
    return *before - after > 0 ? *before - after : 0;
}

std::vector<std::optional<double>> UsageQuotaSampler::dailyLatest(db::KXDB& database,
                                                                  const std::string& windowID, int days,
                                                                  kit::UsageDate now,
                                                                  const domain::AppCalendar& calendar) {
    // Reads one day more than asked for, so that the oldest local day is covered even if it began
    // more than that many times 24 hours ago. For 7 days it goes back 8 × 24 hours.
    const std::int64_t from = usageunits::epochMs(now) - (static_cast<std::int64_t>(days) + 1) * 86'400'000;
    std::vector<kit::UsageQuotaSample> samples;
    try {
        database.forEachRow("SELECT observed_ms, used_percent FROM usage_window_sample\n"
                            "WHERE window_id = ? AND observed_ms >= ? ORDER BY observed_ms",
                            {windowID, from}, [&](const db::SQLiteRow& row) {
                                auto at = row["observed_ms"].int64Value();
                                auto level = row["used_percent"].doubleValue();
                                if (at && level)
                                    samples.push_back({windowID, usageunits::dateFromMs(*at), *level});
                            });
    } catch (const std::exception&) {
        // Drops rows read before the failure, so that a partial history is not shown as if it were
        // complete.
        samples.clear();
    }
    return kit::UsageQuotaHistory::daily(samples, windowID, now, days, calendar);
}

std::vector<std::string> UsageQuotaSampler::lastSampleQueryPlan(db::KXDB& database) {
    std::vector<std::string> lines;
    for (const auto& row : database.query(
             "EXPLAIN QUERY PLAN SELECT observed_ms, used_percent, resets_ms FROM usage_window_sample\n"
             "WHERE machine_id = 'm' AND agent_id = 'a' AND window_id = 'w'\n"
             "ORDER BY observed_ms DESC LIMIT 1")) {
        // SQLite names the fourth column of a plan row "detail"; the position is used when the
        // name is not there. A row whose value is neither text nor a number adds no line.
        const SQLiteValue& detail = row.contains("detail") ? row["detail"] : row[3];
        if (detail.kind() == SQLiteValue::Kind::text || detail.kind() == SQLiteValue::Kind::integer ||
            detail.kind() == SQLiteValue::Kind::real)
            lines.push_back(*detail.stringValue());
    }
    return lines;
}

} // namespace zentrova::store
