#pragma once
// Shared pieces of the usage store tests: a migrated account database, a clock the test moves, and
// instants from epoch milliseconds or UTC dates.

#include "db/KXDB.hpp"
#include "db/Repositories/USRepository.hpp"
#include "db/tests/AccountDatabase.hpp"
#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"

#include <chrono>
#include <cstdint>
#include <memory>

namespace zentrova::store::testing {

inline kit::UsageDate atMs(std::int64_t ms) {
    return kit::UsageDate(std::chrono::milliseconds(ms));
}

/// Midnight UTC of a civil date, plus hours.
inline kit::UsageDate utc(int y, unsigned m, unsigned d, int hours = 0) {
    using namespace std::chrono;
    return sys_days(year(y) / month(m) / day(d)) + std::chrono::hours(hours);
}

inline domain::AppCalendar utcCalendar() {
    return domain::AppCalendar{"gregorian", "UTC"};
}

struct UsageDatabase : db::testing::AccountDatabase {
    std::shared_ptr<kit::UsageDate> clock = std::make_shared<kit::UsageDate>(utc(2025, 3, 10, 12));
    std::function<kit::UsageDate()> now() const {
        return [c = clock] { return *c; };
    }
    void set(kit::UsageDate date) { *clock = date; }
    db::USRepository us() { return db.us(); }
};

} // namespace zentrova::store::testing
