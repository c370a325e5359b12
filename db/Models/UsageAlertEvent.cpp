/*
 * Maps usage_alert_event rows to UsageAlertEvent objects and back, with the same six columns in
 * table(), fromRow() and storedValues().
 */
#include "db/Models/UsageAlertEvent.hpp"

namespace zentrova::db {

const KXDBTableSchema& UsageAlertEvent::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The level is part of the key, so one budget can have rows for levels 1 and 2 in the same
    // period, but a second row for level 1 would repeat an existing key.
    static const KXDBTableSchema schema{"usage_alert_event",
                                        {
                                            {"budget_id", Kind::text, false, false},
                                            {"period_key", Kind::text, false, false},
                                            {"level", Kind::integer, false, false},
                                            {"fired_ms", Kind::integer, false, false},
                                            {"acked_ms", Kind::integer, true, false},
                                            {"v", Kind::integer, false, true},
                                        },
                                        {"budget_id", "period_key", "level"},
                                        std::nullopt};
    return schema;
}

UsageAlertEvent UsageAlertEvent::fromRow(const SQLiteRow& row) {
    UsageAlertEvent out;
    out.budgetID = row.text("budget_id");
    out.periodKey = row.text("period_key");
    out.level = row.int64("level");
    out.firedMs = row.int64("fired_ms");
    // Empty as long as the alert is not acknowledged; a 0 would count as a time, so test for
    // presence and not for zero.
    out.ackedMs = row.optionalInt64("acked_ms");
    out.v = row.int64("v");
    return out;
}

KXDBStoredValues UsageAlertEvent::storedValues() const {
    return {
        {"budget_id", SQLiteValue(budgetID)}, {"period_key", SQLiteValue(periodKey)},
        {"level", SQLiteValue(level)},        {"fired_ms", SQLiteValue(firedMs)},
        {"acked_ms", SQLiteValue(ackedMs)},   {"v", SQLiteValue(v)},
    };
}

} // namespace zentrova::db
