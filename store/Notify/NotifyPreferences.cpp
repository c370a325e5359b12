/*
 * Converts the notification preferences between the in-memory struct, the database row and JSON.
 * Range limits are applied on the way to the row, in copy, and nowhere else here: fromPref,
 * decode, encode and signature pass numbers through as they are. A new preference therefore has to
 * be added to each of these conversions, or it is silently lost on that path.
 */
#include "store/Notify/NotifyPreferences.hpp"

#include "platform/Json.hpp"

#include <algorithm>

namespace zentrova::store {

namespace json = platform::json;

NotifyPreferences NotifyPreferences::defaults(std::string timeZoneIdentifier) {
    // The other members take their initial values from the struct, so the defaults are kept in one
    // place.
    NotifyPreferences out;
    out.quietHoursTimeZone = std::move(timeZoneIdentifier);
    return out;
}

NotifyPreferences NotifyPreferences::fromPref(const db::NotifyPref& pref) {
    NotifyPreferences out;
    // The row holds most switches as integers, hence the tests against zero; subagentDoneAlerts
    // and idleAlerts are assigned directly.
    out.approvalAlerts = pref.approvalAlerts != 0;
    out.completionAlerts = pref.completionAlerts != 0;
    out.errorAlerts = pref.errorAlerts != 0;
    out.offlineAlerts = pref.offlineAlerts != 0;
    out.fileAlerts = pref.fileAlerts != 0;
    out.subagentDoneAlerts = pref.subagentDoneAlerts;
    out.idleAlerts = pref.idleAlerts;
    out.idleAlertMinutes = pref.idleAlertMinutes;
    out.marketingEnabled = pref.marketingEnabled != 0;
    out.quietHoursEnabled = pref.quietHoursEnabled != 0;
    out.quietHoursTimeZone = pref.quietHoursTz;
    out.quietHoursStartHour = pref.quietHoursStartHour;
    out.quietHoursEndHour = pref.quietHoursEndHour;
    out.quietHoursApprovalException = pref.quietHoursApprovalException != 0;
    return out;
}

void NotifyPreferences::copy(db::NotifyPref& into) const {
    // Writes exactly 0 or 1, which fromPref reads back as the same switch.
    auto flag = [](bool on) -> std::int64_t { return on ? 1 : 0; };
    into.approvalAlerts = flag(approvalAlerts);
    into.completionAlerts = flag(completionAlerts);
    into.errorAlerts = flag(errorAlerts);
    into.offlineAlerts = flag(offlineAlerts);
    into.fileAlerts = flag(fileAlerts);
    into.marketingEnabled = flag(marketingEnabled);
    into.quietHoursEnabled = flag(quietHoursEnabled);
    into.quietHoursApprovalException = flag(quietHoursApprovalException);
    into.subagentDoneAlerts = subagentDoneAlerts;
    into.idleAlerts = idleAlerts;
    // The stored value can differ from the one in memory: 2 minutes is written as 5 and 2000 as
    // 1440. The explicit template argument is needed because the limits are int literals while the
    // member is std::int64_t.
    into.idleAlertMinutes = std::clamp<std::int64_t>(idleAlertMinutes, 5, 1440);
    // An hour outside the day moves to the nearest end, so 24 becomes 23 and -1 becomes 0. Without
    // this, isQuietHour would refuse the hour and the quiet hours would never apply.
    into.quietHoursStartHour = std::clamp<std::int64_t>(quietHoursStartHour, 0, 23);
    into.quietHoursEndHour = std::clamp<std::int64_t>(quietHoursEndHour, 0, 23);
    into.quietHoursTz = quietHoursTimeZone;
}

platform::Json NotifyPreferences::legacyJSONObject() const {
    // Starts from encode, so a key added there appears here too; decode does not read the extra
    // zone key.
    platform::Json object = encode();
    object["quietHoursTimeZoneIdentifier"] = quietHoursTimeZone;
    return object;
}

std::string NotifyPreferences::legacyJSONData() const {
    return json::writeCompact(legacyJSONObject());
}

std::vector<std::string> NotifyPreferences::signature() const {
    auto b = [](bool on) { return std::string(on ? "true" : "false"); };
    // The entries keep a fixed order, so two signatures can be compared position by position.
    // Numbers appear unclamped: 2 idle minutes read "idleMinutes=2" here although the row would
    // hold 5.
    return {"approval=" + b(approvalAlerts),
            "completion=" + b(completionAlerts),
            "error=" + b(errorAlerts),
            "offline=" + b(offlineAlerts),
            "file=" + b(fileAlerts),
            "subagent=" + b(subagentDoneAlerts),
            "idle=" + b(idleAlerts),
            "idleMinutes=" + std::to_string(idleAlertMinutes),
            "marketing=" + b(marketingEnabled),
            "quiet=" + b(quietHoursEnabled),
            "quietTZ=" + quietHoursTimeZone,
            "quietStart=" + std::to_string(quietHoursStartHour),
            "quietEnd=" + std::to_string(quietHoursEndHour),
            "quietApproval=" + b(quietHoursApprovalException)};
}

NotifyPreferences NotifyPreferences::decode(const platform::Json& object) {
    // Refuses anything but an object before the keys are read. As a failed check throws, the
    // caller gets either a fully filled value or none, never one mixed with defaults.
    json::requireObject(object, "notification preferences");
    NotifyPreferences out;
    out.approvalAlerts = json::requiredBool(object, "approvalAlerts");
    out.completionAlerts = json::requiredBool(object, "completionAlerts");
    out.errorAlerts = json::requiredBool(object, "errorAlerts");
    out.offlineAlerts = json::requiredBool(object, "offlineAlerts");
    out.fileAlerts = json::requiredBool(object, "fileAlerts");
    out.subagentDoneAlerts = json::requiredBool(object, "subagentDoneAlerts");
    out.idleAlerts = json::requiredBool(object, "idleAlerts");
    // Only presence and type are required, not the range; an hour of 30 is accepted here and
    // becomes 23 when copy writes the row.
    out.idleAlertMinutes = json::requiredInt(object, "idleAlertMinutes");
    out.marketingEnabled = json::requiredBool(object, "marketingEnabled");
    out.quietHoursEnabled = json::requiredBool(object, "quietHoursEnabled");
    out.quietHoursTimeZone = json::requiredString(object, "quietHoursTimeZone");
    out.quietHoursStartHour = json::requiredInt(object, "quietHoursStartHour");
    out.quietHoursEndHour = json::requiredInt(object, "quietHoursEndHour");
    out.quietHoursApprovalException = json::requiredBool(object, "quietHoursApprovalException");
    return out;
}

platform::Json NotifyPreferences::encode() const {
    // The keys must match those in decode letter for letter, since decode requires each of them; a
    // key renamed on one side alone makes the output unreadable to the other.
    return platform::Json{{"approvalAlerts", approvalAlerts},
                          {"completionAlerts", completionAlerts},
                          {"errorAlerts", errorAlerts},
                          {"offlineAlerts", offlineAlerts},
                          {"fileAlerts", fileAlerts},
                          {"subagentDoneAlerts", subagentDoneAlerts},
                          {"idleAlerts", idleAlerts},
                          {"idleAlertMinutes", idleAlertMinutes},
                          {"marketingEnabled", marketingEnabled},
                          {"quietHoursEnabled", quietHoursEnabled},
                          {"quietHoursTimeZone", quietHoursTimeZone},
                          {"quietHoursStartHour", quietHoursStartHour},
                          {"quietHoursEndHour", quietHoursEndHour},
                          {"quietHoursApprovalException", quietHoursApprovalException}};
}

} // namespace zentrova::store
