/*
 * Maps usage_window_sample rows to UsageWindowSample values and back. table() gives the columns
 * and the key, fromRow() reads one observation, and storedValues() lists it for writing. All three
 * work on a single sample; ordering samples by time or comparing them is left to the caller.
 */
#include "db/Models/UsageWindowSample.hpp"

namespace zentrova::db {

const KXDBTableSchema& UsageWindowSample::table() {
    using Kind = KXDBColumnSchema::Kind;
    // With observed_ms in the key, samples of one window at 1000 and 2000 are two rows, while two
    // samples at 1000 share a key and cannot both be stored.
    static const KXDBTableSchema schema{"usage_window_sample",
                                        {
                                            {"machine_id", Kind::text, false, false},
                                            {"agent_id", Kind::text, false, false},
                                            {"window_id", Kind::text, false, false},
                                            {"observed_ms", Kind::integer, false, false},
                                            {"used_percent", Kind::real, false, false},
                                            {"window_minutes", Kind::integer, true, false},
                                            {"resets_ms", Kind::integer, true, false},
                                            {"plan_type", Kind::text, true, false},
                                            {"source_kind", Kind::text, true, false},
                                            {"v", Kind::integer, false, true},
                                        },
                                        {"machine_id", "agent_id", "window_id", "observed_ms"},
                                        std::nullopt};
    return schema;
}

UsageWindowSample UsageWindowSample::fromRow(const SQLiteRow& row) {
    UsageWindowSample out;
    out.machineID = row.text("machine_id");
    out.agentID = row.text("agent_id");
    out.windowID = row.text("window_id");
    out.observedMs = row.int64("observed_ms");
    // Required here though it is optional in usage_window: a sample without a share has no place
    // in this table, so a window of unknown usage yields none.
    out.usedPercent = row.real("used_percent");
    out.windowMinutes = row.optionalInt64("window_minutes");
    out.resetsMs = row.optionalInt64("resets_ms");
    out.planType = row.optionalText("plan_type");
    out.sourceKind = row.optionalText("source_kind");
    out.v = row.int64("v");
    return out;
}

KXDBStoredValues UsageWindowSample::storedValues() const {
    // The pairs run from left to right in the order of the schema, two to a line.
    return {
        {"machine_id", SQLiteValue(machineID)},     {"agent_id", SQLiteValue(agentID)},
        {"window_id", SQLiteValue(windowID)},       {"observed_ms", SQLiteValue(observedMs)},
        {"used_percent", SQLiteValue(usedPercent)}, {"window_minutes", SQLiteValue(windowMinutes)},
        {"resets_ms", SQLiteValue(resetsMs)},       {"plan_type", SQLiteValue(planType)},
        {"source_kind", SQLiteValue(sourceKind)},   {"v", SQLiteValue(v)},
    };
}

} // namespace zentrova::db
