#pragma once
// The one writer of a machine's usage history into the local database, and its reader. A snapshot is
// normalised and spread over usage_agent_status, usage_day, usage_session and usage_window, with quota
// samples recorded for its windows, all in one transaction; reading rebuilds the machine's snapshot
// from those rows (today, the week and the series recomputed from the stored days of the last 90).
// Also deletes all usage data and keeps two diagnostic helpers (a failure event, named counters).
//
// A value made per use over the open database, a calendar and a clock; no state of its own, no locks:
// the database facade serialises statements and transactions. The clock must be callable from any
// thread; every reading of the current time is one call of it.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "store/Usage/UsageStoreCycleResult.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::db {
class KXDB;
struct UsageAgentStatus;
struct UsageDay;
struct UsageSession;
struct UsageWindow;
} // namespace zentrova::db

namespace zentrova::store {

class UsageStoreCore {
public:
    using Clock = std::function<kit::UsageDate()>;

    /// Days of day rows a read reaches back.
    static constexpr int readDays = 90;
    /// The week window: the latest stored day and the six before it.
    static constexpr int weekDays = 7;

    enum class Error { encodingFailed };

    UsageStoreCore(db::KXDB& database, domain::AppCalendar calendar, Clock now);

    /// Normalises the snapshot and writes every section in one transaction. Never throws: after a
    /// failure nothing of the snapshot is stored, every agent is listed as failed and a
    /// "db_usage_write_failed" event names the machine.
    UsageStoreCycleResult write(const kit::UsageSnapshotV2& snapshot, bool showProjectNames) const;
    /// The machine's snapshot rebuilt from the stored rows; nothing when it has no status row. Throws
    /// the database's first error.
    std::optional<kit::UsageSnapshotV2> readSnapshot(const std::string& machineID) const;
    /// Empties every usage table (prices and source settings stay), in one transaction; throws.
    void deleteAllUsageData() const;
    /// Adds a positive amount to the counter {"count": n} under `key`; never throws.
    void incrementCounter(const std::string& key, std::int64_t amount) const;
    std::optional<std::int64_t> counterValue(const std::string& key) const;
    /// Day rows whose machine and agent have no status row; nothing on an error.
    std::optional<std::int64_t> debugInvariantViolations() const;

    /// Exactly 10 bytes, "-" at 4 and 7, ASCII digits elsewhere.
    static bool isDay(std::string_view text);
    /// The date `daysAgo` days before `now` in the calendar, "%04d-%02d-%02d".
    static std::string dayString(int daysAgo, kit::UsageDate now, const domain::AppCalendar& calendar);
    /// The section's JSON with sorted keys, "/" unescaped and dates as epoch milliseconds. Throws
    /// Error::encodingFailed when that is not valid UTF-8 and the encoder's own errors.
    static std::string sectionJSON(const kit::UsageAgentSection& section);
    /// The activity block in the same form; nothing when absent or unencodable.
    static std::optional<std::string> activityJSON(const std::optional<kit::UsageActivityV2>& activity);

    /// One section from a status row and the agent's other rows.
    static kit::UsageAgentSection section(const db::UsageAgentStatus& status,
                                          const std::vector<db::UsageDay>& days,
                                          const std::vector<db::UsageSession>& sessions,
                                          const std::vector<db::UsageWindow>& windows);
    /// The day rows grouped by day, ascending, each with its summed totals.
    static std::vector<std::pair<std::string, kit::UsageTotalsV2>>
    totalsPerDay(const std::vector<db::UsageDay>& days);
    /// Six days before the given day (UTC Gregorian); nothing when it does not parse.
    static std::optional<std::string> weekStart(std::string_view latestDay);

private:
    void writeAgent(db::KXDB& db, const kit::UsageAgentSection& section, const kit::UsageSnapshotV2& snapshot,
                    bool showProjectNames) const;
    void recordEvent(const std::string& kind, const std::string& reason) const;

    db::KXDB* database_;
    domain::AppCalendar calendar_;
    Clock now_;
};

} // namespace zentrova::store
