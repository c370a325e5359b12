#pragma once
// The records of the shadow comparison in the database's diagnostics: a mismatch counter per slice
// in diag_stat and, at most a given number per slice and local day, a diag_event row. Nothing here
// fails: database errors are swallowed and a failed read counts as 0.

#include "domain/Localization/AppCalendar.hpp"
#include "store/Conversation/SliceName.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

struct ShadowDiagnostics {
    /// The slice's count of mismatches; 0 when none is recorded or the read fails.
    static std::int64_t mismatchCount(db::KXDB& database, SliceName slice);
    /// The slice's mismatch events within the local day of `atMs`; 0 when the read fails.
    static std::int64_t eventCount(db::KXDB& database, SliceName slice, std::int64_t atMs,
                                   const domain::AppCalendar& calendar);
    /// Start and end in epoch milliseconds of the local day of `atMs`; the end is the next day's
    /// start, or 86400 s after the start when the calendar cannot add a day.
    static std::pair<std::int64_t, std::int64_t> dayBounds(std::int64_t atMs,
                                                           const domain::AppCalendar& calendar);
    /// Counts one mismatch and, under `eventLimit` events for the day, records its event and prunes
    /// the event ring to the newest 200.
    static void recordMismatch(db::KXDB& database, SliceName slice, const std::string& entityKind,
                               std::int64_t atMs, const domain::AppCalendar& calendar, int eventLimit);
};

} // namespace zentrova::store
