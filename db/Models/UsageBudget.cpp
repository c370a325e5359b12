/*
 * Maps usage_budget rows to UsageBudget objects and back. The kind and scope columns pass through
 * enums, the other columns through plain typed getters. Column names and order agree in table(),
 * fromRow() and storedValues(), and must be kept that way when a column is added.
 */
#include "db/Models/UsageBudget.hpp"

namespace zentrova::db {

const KXDBTableSchema& UsageBudget::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The budget id alone is the key, so several budgets may share a kind and scope. Naming
    // deleted_ms as the soft-delete column lets a deleted budget stay in the table as a row.
    static const KXDBTableSchema schema{"usage_budget",
                                        {
                                            {"budget_id", Kind::text, false, false},
                                            {"kind", Kind::text, false, false},
                                            {"scope", Kind::text, false, false},
                                            {"scope_id", Kind::text, false, true},
                                            {"threshold_micros", Kind::integer, true, false},
                                            {"threshold_percent", Kind::integer, true, false},
                                            {"enabled", Kind::integer, false, true},
                                            {"updated_ms", Kind::integer, false, false},
                                            {"v", Kind::integer, false, true},
                                            {"created_ms", Kind::integer, false, false},
                                            {"rev", Kind::integer, false, true},
                                            {"deleted_ms", Kind::integer, true, false},
                                            {"origin_device_id", Kind::text, true, false},
                                        },
                                        {"budget_id"},
                                        std::string("deleted_ms")};
    return schema;
}

UsageBudget UsageBudget::fromRow(const SQLiteRow& row) {
    UsageBudget out;
    out.budgetID = row.text("budget_id");
    out.kind = row.enumeration<UsageBudgetKind>("kind", "usage_budget");
    out.scope = row.enumeration<UsageBudgetScope>("scope", "usage_budget");
    // Required text even though scope is a separate column: a NULL here is not accepted as "no
    // id".
    out.scopeID = row.text("scope_id");
    // The two thresholds are separate optionals. This mapping neither derives one from the other
    // nor checks that one is set, so code using a budget must handle an empty one.
    out.thresholdMicros = row.optionalInt64("threshold_micros");
    out.thresholdPercent = row.optionalInt64("threshold_percent");
    out.enabled = row.boolean("enabled");
    out.updatedMs = row.int64("updated_ms");
    out.v = row.int64("v");
    out.createdMs = row.int64("created_ms");
    out.rev = row.int64("rev");
    // Rows with a deletion time are not filtered out, so callers have to look at this field before
    // using the budget.
    out.deletedMs = row.optionalInt64("deleted_ms");
    out.originDeviceID = row.optionalText("origin_device_id");
    return out;
}

KXDBStoredValues UsageBudget::storedValues() const {
    return {
        {"budget_id", SQLiteValue(budgetID)},
        {"kind", SQLiteValue(std::string(rawValue(kind)))},
        {"scope", SQLiteValue(std::string(rawValue(scope)))},
        {"scope_id", SQLiteValue(scopeID)},
        {"threshold_micros", SQLiteValue(thresholdMicros)},
        {"threshold_percent", SQLiteValue(thresholdPercent)},
        {"enabled", SQLiteValue(enabled)},
        {"updated_ms", SQLiteValue(updatedMs)},
        {"v", SQLiteValue(v)},
        {"created_ms", SQLiteValue(createdMs)},
        {"rev", SQLiteValue(rev)},
        {"deleted_ms", SQLiteValue(deletedMs)},
        {"origin_device_id", SQLiteValue(originDeviceID)},
    };
}

} // namespace zentrova::db
