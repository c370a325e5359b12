#pragma once
// The database's own diagnostics: a ring of the 200 newest failure and mismatch events in diag_event
// and named counters in diag_stat. Every store logs through these two statements. Rows carry only
// kinds, slice names and short reasons, never tokens, bodies or addresses, and nothing here leaves
// the device. Logging never fails the operation being logged: a failure only loses the entry.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

class KXDB;

class KXDBDiagnostics {
public:
    struct Event {
        /// Lower-case UUIDv7 text; made from `atMs` when absent.
        std::optional<std::string> eventID;
        std::int64_t atMs = 0;
        std::string kind;
        std::optional<std::string> errorDomain;
        std::optional<std::string> rawReason;
    };

    /// The number of events the trimming writes keep.
    static constexpr int ringSize = 200;

    /// Inserts the event, then (when `trim`) deletes every event that is not among the 200 newest
    /// by at_ms, then event_id; the trim runs even when the insert failed. Whether the event was
    /// stored.
    static bool logEvent(KXDB& database, const Event& event, bool trim = true) noexcept;
    /// Adds `amount` to the counter {"count": n} under `key` in one upsert (a stored document
    /// without a count counts as 0). Whether the counter was written.
    static bool incrementCounter(KXDB& database, const std::string& key, std::int64_t amount,
                                 std::int64_t atMs) noexcept;
};

} // namespace zentrova::db
