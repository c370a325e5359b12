#pragma once
// The user's notification preferences: one switch per kind of event and quiet hours in a chosen time
// zone, with an exception for approval requests. Stored in the account's one notify_pref row.

#include "db/Models/NotifyPref.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::store {

struct NotifyPreferences {
    bool approvalAlerts = true;
    bool completionAlerts = true;
    bool errorAlerts = true;
    bool offlineAlerts = true;
    bool fileAlerts = true;
    bool subagentDoneAlerts = false;
    bool idleAlerts = false;
    /// Minutes of idleness before an idle alert; kept within 5...1440 when stored.
    std::int64_t idleAlertMinutes = 30;
    bool marketingEnabled = false;
    bool quietHoursEnabled = false;
    std::string quietHoursTimeZone = "UTC";
    /// The first quiet hour and the first hour after the quiet hours (0-23).
    std::int64_t quietHoursStartHour = 22;
    std::int64_t quietHoursEndHour = 7;
    bool quietHoursApprovalException = true;

    static NotifyPreferences defaults() { return {}; }
    static NotifyPreferences defaults(std::string timeZoneIdentifier);

    /// From the stored row: the integer switches are on when non-zero; numbers are taken as stored.
    static NotifyPreferences fromPref(const db::NotifyPref& pref);
    /// Onto the row, minutes and hours clamped to their ranges; the row's singleton, rev, dirty and
    /// update time stay as they are.
    void copy(db::NotifyPref& into) const;

    /// The 15-entry object the earlier storage kept (the zone also under
    /// "quietHoursTimeZoneIdentifier").
    platform::Json legacyJSONObject() const;
    /// That object as JSON text with sorted keys and no indentation.
    std::string legacyJSONData() const;
    /// Fourteen "name=value" texts for comparison and logs.
    std::vector<std::string> signature() const;

    /// Every one of the 14 keys is required; a missing key or another type throws JsonError.
    static NotifyPreferences decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const NotifyPreferences&, const NotifyPreferences&) = default;
};

} // namespace zentrova::store
