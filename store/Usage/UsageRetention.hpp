#pragma once
// Prunes what is too old to show from the usage tables: days after 400 local days, sessions after 90
// days of inactivity, quota samples after 30 days (thinned to one per hour after 48 hours first) and
// alert events after 14 days, in one transaction, adding what went to running counters in diag_stat.
//
// A value made per use; no state of its own, runs on the caller's thread.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageDate.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class UsageRetention {
public:
    static constexpr int dailyDays = 400;
    static constexpr int sessionDays = 90;
    static constexpr int sampleDays = 30;
    static constexpr int alertDays = 14;

    struct Result {
        /// Rows removed per table; empty after a failure.
        std::map<std::string, std::int64_t> deleted{};
        /// "retention-failed" when the run failed.
        std::optional<std::string> error{};
        std::int64_t total() const;
        friend bool operator==(const Result&, const Result&) = default;
    };

    UsageRetention(db::KXDB& database, domain::AppCalendar calendar);

    /// Never throws: a failure rolls everything back and is reported in the result.
    Result run(kit::UsageDate now) const;
    /// The local day `daysAgo` days before `now`, "yyyy-MM-dd".
    static std::string dayString(int daysAgo, kit::UsageDate now, const domain::AppCalendar& calendar);

private:
    db::KXDB* database_;
    domain::AppCalendar calendar_;
};

} // namespace zentrova::store
