/*
 * Archives conversations whose last activity is at or before a cutoff, working in batches with one
 * transaction each. A batch selects ids, sets their archived flag and looks for further
 * candidates; flagged rows drop out of the selection, so the next batch needs no offset. The run
 * ends when no candidate is left or the batch cap is reached. Selection, look-ahead and query plan
 * share one condition text, so they agree on what qualifies.
 */
#include "store/Conversations/AutoArchiveJob.hpp"

#include "db/KXDB.hpp"
#include "store/Conversations/ArchiveSettings.hpp"
#include "store/Conversations/ConversationFlagStore.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

namespace zentrova::store {

namespace {

constexpr std::int64_t dayMs = 86'400'000;

// COALESCE lets a conversation without a state row qualify. The last test protects one that was
// unarchived and kept its archive time: archived at 1000 with last activity at 900 it is left
// alone, while activity at 1200 makes it eligible again once that is old enough. The single mark
// is the cutoff and must be bound first.
const char* const candidates =
    "FROM conversation c LEFT JOIN conversation_state s ON s.conversation_id = c.conversation_id WHERE "
    "c.deleted_ms IS NULL AND c.trashed_ms IS NULL AND c.lifecycle IN ('live','ended') AND "
    "c.last_activity_ms <= ? "
    "AND COALESCE(c.last_turn_outcome, '') <> 'running' AND COALESCE(s.pinned, 0) = 0 AND COALESCE(s.purged, "
    "0) = 0 "
    "AND COALESCE(s.archived, 0) = 0 AND COALESCE(s.needs_user, 0) = 0 AND (s.archived_at_ms IS NULL OR "
    "s.archived_at_ms < c.last_activity_ms)";

std::string selection() {
    return std::string("SELECT c.conversation_id AS conversation_id ") + candidates +
           " ORDER BY c.last_activity_ms ASC, c.conversation_id LIMIT ?";
}

std::int64_t wallClock() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

AutoArchiveJob::AutoArchiveJob(db::KXDB& database, std::string deviceID, Clock now)
    : database_(&database)
    , deviceID_(std::move(deviceID))
    , now_(now ? std::move(now) : Clock(wallClock)) {}

// For 30 days the span is 2,592,000,000 ms, so a time of 3,000,000,000 gives 408,000,000. On
// overflow the result is the smallest integer, so a huge day count matches practically nothing
// instead of wrapping into a late cutoff.
std::int64_t AutoArchiveJob::cutoff(std::int64_t now, std::int64_t days) {
    constexpr auto floor = std::numeric_limits<std::int64_t>::min();
    std::int64_t span = 0;
    if (__builtin_mul_overflow(days, dayMs, &span))
        return floor;
    std::int64_t result = 0;
    if (__builtin_sub_overflow(now, span, &result))
        return floor;
    return result;
}

AutoArchiveRun AutoArchiveJob::run(std::optional<std::int64_t> autoDays, std::optional<std::int64_t> now,
                                   int batchSize, std::optional<int> maximumBatches) const {
    const std::int64_t time = now ? *now : now_();
    const std::int64_t days = autoDays ? *autoDays : ArchiveSettings::autoDays(*database_);
    // Zero days means never, so the run ends before it touches a conversation.
    if (days <= 0)
        return AutoArchiveRun::none();
    AutoArchiveRun record{.autoDays = days, .cutoffMs = cutoff(time, days)};
    const int limit = std::clamp(batchSize, 1, maximumBatchSize);
    ConversationFlagStore flags(*database_, deviceID_, now_);
    while (!maximumBatches || record.transactionCount < *maximumBatches) {
        const auto started = std::chrono::steady_clock::now();
        bool more = false;
        auto ids = database_->transaction([&](db::KXDB& database) {
            std::vector<std::string> selected;
            for (const auto& row : database.query(selection(), {record.cutoffMs, std::int64_t{limit}}))
                try {
                    selected.push_back(row.text("conversation_id"));
                } catch (...) {
                    // A row whose id cannot be read is not archived; nothing is lost.
                }
            // An empty selection also ends the outer loop, and that transaction is not counted in
            // the record.
            if (selected.empty())
                return selected;
            flags.set(ConvStateDoc::FlagKind::archived, true, selected,
                      db::ConversationStateArchiveReason::automatic, time, false);
            // Runs after the flag write, so this batch no longer matches. With 500 candidates and
            // a limit of 200, the batches are 200, 200 and 100, and the third finds nothing more,
            // which saves an empty fourth transaction.
            more = database.queryOne(std::string("SELECT 1 ") + candidates + " LIMIT 1", {record.cutoffMs})
                       .has_value();
            return selected;
        });
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (ids.empty())
            break;
        // Nanoseconds are divided as a double to keep fractions: 1,500,000 ns is recorded as 1.5
        // ms.
        record.maxTransactionMs = std::max(
            record.maxTransactionMs,
            static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
                1'000'000.0);
        record.archivedConversationIDs.insert(record.archivedConversationIDs.end(), ids.begin(), ids.end());
        record.archivedCount += static_cast<std::int64_t>(ids.size());
        ++record.transactionCount;
        if (!more)
            break;
    }
    return record;
}

std::vector<std::string> AutoArchiveJob::explainSelection(std::optional<std::int64_t> autoDays,
                                                          std::optional<std::int64_t> now) const {
    const std::int64_t time = now ? *now : now_();
    // At least one day is used, so the plan can be shown even when auto-archiving is off.
    const std::int64_t days =
        std::max<std::int64_t>(1, autoDays ? *autoDays : ArchiveSettings::autoDays(*database_));
    std::string sql = std::string("EXPLAIN QUERY PLAN SELECT c.conversation_id AS conversation_id ") +
                      candidates + " ORDER BY c.last_activity_ms ASC, c.conversation_id LIMIT 500";
    std::vector<std::string> lines;
    for (const auto& row : database_->query(sql, {cutoff(time, days)})) {
        std::string detail;
        try {
            detail = row.optionalText("detail").value_or("");
        } catch (...) {
            // A plan row without readable detail shows as an empty line.
        }
        lines.push_back(std::move(detail));
    }
    return lines;
}

} // namespace zentrova::store
