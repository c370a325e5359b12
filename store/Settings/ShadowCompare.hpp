#pragma once
// One comparison, in shadow mode, of what the earlier storage answers with what the database
// answers; a difference is counted and, rate-limited per local day, recorded as a diagnostic event.

#include "store/Settings/ShadowCompareDefaults.hpp"
#include "store/Settings/ShadowDiagnostics.hpp"

#include <string>

namespace zentrova::store {

template <typename V>
struct ShadowCompare {
    V legacy;
    V db;
    SliceName slice;
    std::string entityKind;
    db::KXDB& database;
    std::int64_t now;
    domain::AppCalendar calendar;
    int eventLimit = ShadowCompareDefaults::maxEventsPerSlicePerDay;

    /// True when both answers are equal (nothing is written); otherwise records the mismatch and is
    /// false. Never fails.
    bool compare() const {
        if (legacy == db)
            return true;
        ShadowDiagnostics::recordMismatch(database, slice, entityKind, now, calendar, eventLimit);
        return false;
    }

    static std::int64_t mismatchCount(db::KXDB& in, SliceName slice) {
        return ShadowDiagnostics::mismatchCount(in, slice);
    }
    static std::int64_t eventCount(db::KXDB& in, SliceName slice, std::int64_t dayContaining,
                                   const domain::AppCalendar& calendar) {
        return ShadowDiagnostics::eventCount(in, slice, dayContaining, calendar);
    }
};

} // namespace zentrova::store
