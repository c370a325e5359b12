/*
 * Moves the notification preferences between a SQLite row and plain fields without interpreting
 * them. table() declares the columns, fromRow() fills a fresh object from them and storedValues()
 * turns the fields back into named values for writing. The column names are plain strings repeated
 * in the three places, and nothing ties them together at compile time, so a new preference has to
 * be added to each of them as well as to the struct. One left out of fromRow() would keep its
 * default and could then be saved over the stored value.
 */
#include "db/Models/NotifyPref.hpp"

namespace zentrova::db {

const KXDBTableSchema& NotifyPref::table() {
    using Kind = KXDBColumnSchema::Kind;
    // Built on the first call and shared from then on; C++ makes the initialisation of a local
    // static thread-safe, and the returned reference stays valid until the program exits.
    static const KXDBTableSchema schema{"notify_pref",
                                        {
                                            {"singleton", Kind::integer, false, true},
                                            {"approval_alerts", Kind::integer, false, true},
                                            {"completion_alerts", Kind::integer, false, true},
                                            {"error_alerts", Kind::integer, false, true},
                                            {"offline_alerts", Kind::integer, false, true},
                                            {"quiet_hours_enabled", Kind::integer, false, true},
                                            {"quiet_hours_tz", Kind::text, false, true},
                                            {"quiet_hours_start_hour", Kind::integer, false, true},
                                            {"quiet_hours_end_hour", Kind::integer, false, true},
                                            {"quiet_hours_approval_exception", Kind::integer, false, true},
                                            {"marketing_enabled", Kind::integer, false, true},
                                            {"rev", Kind::integer, false, true},
                                            {"dirty", Kind::integer, false, true},
                                            {"updated_ms", Kind::integer, false, false},
                                            {"subagent_done_alerts", Kind::integer, false, true},
                                            {"idle_alerts", Kind::integer, false, true},
                                            {"idle_alert_minutes", Kind::integer, false, true},
                                            {"file_alerts", Kind::integer, false, true},
                                        },
                                        {"singleton"},
                                        std::nullopt};
    return schema;
}

NotifyPref NotifyPref::fromRow(const SQLiteRow& row) {
    NotifyPref out;
    // A default-built object holds 0 here and storedValues() writes whatever the field holds, so
    // code that saves a new object must first set the key value its row uses.
    out.singleton = row.int64("singleton");
    // Reading the switch as an integer keeps the exact number: a stored 2 comes back as 2 and is
    // written as 2, where a bool would turn it into 1. It also means that objects holding 1 and 2
    // compare unequal although both count as on.
    out.approvalAlerts = row.int64("approval_alerts");
    out.completionAlerts = row.int64("completion_alerts");
    out.errorAlerts = row.int64("error_alerts");
    out.offlineAlerts = row.int64("offline_alerts");
    out.quietHoursEnabled = row.int64("quiet_hours_enabled");
    out.quietHoursTz = row.text("quiet_hours_tz");
    // The hours are neither range-checked nor compared here, so a start of 22 with an end of 7
    // loads as it stands.
    out.quietHoursStartHour = row.int64("quiet_hours_start_hour");
    out.quietHoursEndHour = row.int64("quiet_hours_end_hour");
    out.quietHoursApprovalException = row.int64("quiet_hours_approval_exception");
    out.marketingEnabled = row.int64("marketing_enabled");
    out.rev = row.int64("rev");
    // Unlike the integer switches, this column and the two read as booleans below keep no more
    // than true or false.
    out.dirty = row.boolean("dirty");
    out.updatedMs = row.int64("updated_ms");
    out.subagentDoneAlerts = row.boolean("subagent_done_alerts");
    out.idleAlerts = row.boolean("idle_alerts");
    out.idleAlertMinutes = row.int64("idle_alert_minutes");
    out.fileAlerts = row.int64("file_alerts");
    return out;
}

KXDBStoredValues NotifyPref::storedValues() const {
    return {
        {"singleton", SQLiteValue(singleton)},
        {"approval_alerts", SQLiteValue(approvalAlerts)},
        {"completion_alerts", SQLiteValue(completionAlerts)},
        {"error_alerts", SQLiteValue(errorAlerts)},
        {"offline_alerts", SQLiteValue(offlineAlerts)},
        {"quiet_hours_enabled", SQLiteValue(quietHoursEnabled)},
        {"quiet_hours_tz", SQLiteValue(quietHoursTz)},
        {"quiet_hours_start_hour", SQLiteValue(quietHoursStartHour)},
        {"quiet_hours_end_hour", SQLiteValue(quietHoursEndHour)},
        {"quiet_hours_approval_exception", SQLiteValue(quietHoursApprovalException)},
        {"marketing_enabled", SQLiteValue(marketingEnabled)},
        {"rev", SQLiteValue(rev)},
        {"dirty", SQLiteValue(dirty)},
        {"updated_ms", SQLiteValue(updatedMs)},
        {"subagent_done_alerts", SQLiteValue(subagentDoneAlerts)},
        {"idle_alerts", SQLiteValue(idleAlerts)},
        {"idle_alert_minutes", SQLiteValue(idleAlertMinutes)},
        {"file_alerts", SQLiteValue(fileAlerts)},
    };
}

} // namespace zentrova::db
