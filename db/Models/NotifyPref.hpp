#pragma once
// The account's one row of notification preferences. The seven unchecked switches and file_alerts stay
// integers exactly as stored; callers read non-zero as on.

#include "db/Core/KXDBRecord.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct NotifyPref {
    std::int64_t singleton = 0;
    std::int64_t approvalAlerts = 0;
    std::int64_t completionAlerts = 0;
    std::int64_t errorAlerts = 0;
    std::int64_t offlineAlerts = 0;
    std::int64_t quietHoursEnabled = 0;
    std::string quietHoursTz;
    std::int64_t quietHoursStartHour = 0;
    std::int64_t quietHoursEndHour = 0;
    std::int64_t quietHoursApprovalException = 0;
    std::int64_t marketingEnabled = 0;
    std::int64_t rev = 0;
    bool dirty = false;
    std::int64_t updatedMs = 0;
    bool subagentDoneAlerts = false;
    bool idleAlerts = false;
    std::int64_t idleAlertMinutes = 0;
    std::int64_t fileAlerts = 0;

    /// The "notify_pref" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static NotifyPref fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const NotifyPref&, const NotifyPref&) = default;
};

} // namespace zentrova::db
