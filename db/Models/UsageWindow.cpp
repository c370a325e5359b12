/*
 * Maps usage_window rows to UsageWindow values and back. table() describes the columns and the
 * key, fromRow() reads a row into the struct, and storedValues() lists the fields for writing.
 * What was not reported stays an empty optional in both directions, while the three plain flags
 * always have a value. No field is checked against another, so the code that fills the struct has
 * to keep the flags and the percentage consistent.
 */
#include "db/Models/UsageWindow.hpp"

namespace zentrova::db {

const KXDBTableSchema& UsageWindow::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The time of observation is not part of the key, so a window has one row however often it is
    // observed; usage_window_sample has observed_ms in its key and can hold many.
    static const KXDBTableSchema schema{"usage_window",
                                        {
                                            {"machine_id", Kind::text, false, false},
                                            {"agent_id", Kind::text, false, false},
                                            {"window_id", Kind::text, false, false},
                                            {"used_percent", Kind::real, true, false},
                                            {"window_minutes", Kind::integer, true, false},
                                            {"resets_ms", Kind::integer, true, false},
                                            {"status", Kind::text, true, false},
                                            {"status_derived", Kind::integer, true, false},
                                            {"plan_type", Kind::text, true, false},
                                            {"source_kind", Kind::text, true, false},
                                            {"observed_ms", Kind::integer, true, false},
                                            {"stale", Kind::integer, false, true},
                                            {"is_placeholder", Kind::integer, false, true},
                                            {"usage_known", Kind::integer, false, true},
                                            {"label_key", Kind::text, true, false},
                                            {"account_ref", Kind::text, true, false},
                                        },
                                        {"machine_id", "agent_id", "window_id"},
                                        std::nullopt};
    return schema;
}

UsageWindow UsageWindow::fromRow(const SQLiteRow& row) {
    UsageWindow out;
    out.machineID = row.text("machine_id");
    out.agentID = row.text("agent_id");
    out.windowID = row.text("window_id");
    // A real column, so a share such as 42.5 keeps its fraction. Empty means no share is stored,
    // which differs from 0.
    out.usedPercent = row.optionalReal("used_percent");
    out.windowMinutes = row.optionalInt64("window_minutes");
    out.resetsMs = row.optionalInt64("resets_ms");
    out.status = row.optionalEnumeration<UsageWindowStatus>("status", "usage_window");
    // Three cases: NULL, 0 and 1. Use the value inside the optional, since the optional alone only
    // tells that something was stored.
    out.statusDerived = row.optionalBoolean("status_derived");
    out.planType = row.optionalText("plan_type");
    out.sourceKind = row.optionalText("source_kind");
    out.observedMs = row.optionalInt64("observed_ms");
    out.stale = row.boolean("stale");
    out.isPlaceholder = row.boolean("is_placeholder");
    // The struct starts this flag as true, but the stored value replaces it, so a row with 0 comes
    // back as false.
    out.usageKnown = row.boolean("usage_known");
    out.labelKey = row.optionalText("label_key");
    out.accountRef = row.optionalText("account_ref");
    return out;
}

KXDBStoredValues UsageWindow::storedValues() const {
    // Status goes out as its text, for example "allowed_warning" for allowedWarning, or as an
    // empty SQLiteValue when there is none.
    return {
        {"machine_id", SQLiteValue(machineID)},
        {"agent_id", SQLiteValue(agentID)},
        {"window_id", SQLiteValue(windowID)},
        {"used_percent", SQLiteValue(usedPercent)},
        {"window_minutes", SQLiteValue(windowMinutes)},
        {"resets_ms", SQLiteValue(resetsMs)},
        {"status", status ? SQLiteValue(std::string(rawValue(*status))) : SQLiteValue()},
        {"status_derived", SQLiteValue(statusDerived)},
        {"plan_type", SQLiteValue(planType)},
        {"source_kind", SQLiteValue(sourceKind)},
        {"observed_ms", SQLiteValue(observedMs)},
        {"stale", SQLiteValue(stale)},
        {"is_placeholder", SQLiteValue(isPlaceholder)},
        {"usage_known", SQLiteValue(usageKnown)},
        {"label_key", SQLiteValue(labelKey)},
        {"account_ref", SQLiteValue(accountRef)},
    };
}

} // namespace zentrova::db
