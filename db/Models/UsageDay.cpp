/*
 * Maps usage_day rows to UsageDay values and back. table() gives the columns and the key,
 * fromRow() builds a value from a query row, and storedValues() turns a value into pairs of column
 * name and value. The three are linked by nothing but the column names, written out as strings in
 * each, so a new or renamed column has to be changed in all three and in the struct.
 */
#include "db/Models/UsageDay.hpp"

namespace zentrova::db {

const KXDBTableSchema& UsageDay::table() {
    using Kind = KXDBColumnSchema::Kind;
    // Built on the first call and kept until the program ends, so a caller may hold on to the
    // reference. The third value of a column is true exactly where the struct has an optional
    // field. Because tz is in the key, the same day counted in UTC and in Europe/Berlin makes two
    // rows.
    static const KXDBTableSchema schema{"usage_day",
                                        {
                                            {"machine_id", Kind::text, false, false},
                                            {"agent_id", Kind::text, false, false},
                                            {"day", Kind::text, false, false},
                                            {"tz", Kind::text, false, false},
                                            {"input_tokens", Kind::integer, true, false},
                                            {"output_tokens", Kind::integer, true, false},
                                            {"cache_read_tokens", Kind::integer, true, false},
                                            {"cache_write_tokens", Kind::integer, true, false},
                                            {"reasoning_tokens", Kind::integer, true, false},
                                            {"tokens", Kind::integer, true, false},
                                            {"request_count", Kind::integer, true, false},
                                            {"cost_usd_micros", Kind::integer, true, false},
                                            {"is_lower_bound", Kind::integer, false, true},
                                            {"quality", Kind::text, true, false},
                                            {"source_kind", Kind::text, true, false},
                                            {"updated_ms", Kind::integer, false, false},
                                        },
                                        {"machine_id", "agent_id", "day", "tz"},
                                        std::nullopt};
    return schema;
}

// Columns are looked up by name, so their order in the query does not matter. Each field is
// assigned here; one left out would silently keep the struct's default.
UsageDay UsageDay::fromRow(const SQLiteRow& row) {
    UsageDay out;
    out.machineID = row.text("machine_id");
    out.agentID = row.text("agent_id");
    out.day = row.text("day");
    out.tz = row.text("tz");
    out.inputTokens = row.optionalInt64("input_tokens");
    out.outputTokens = row.optionalInt64("output_tokens");
    out.cacheReadTokens = row.optionalInt64("cache_read_tokens");
    out.cacheWriteTokens = row.optionalInt64("cache_write_tokens");
    out.reasoningTokens = row.optionalInt64("reasoning_tokens");
    out.tokens = row.optionalInt64("tokens");
    out.requestCount = row.optionalInt64("request_count");
    out.costUSDMicros = row.optionalInt64("cost_usd_micros");
    // SQLite has no boolean type, so the flag lives in an integer column.
    out.isLowerBound = row.boolean("is_lower_bound");
    out.quality = row.optionalEnumeration<UsageDayQuality>("quality", "usage_day");
    out.sourceKind = row.optionalText("source_kind");
    out.updatedMs = row.int64("updated_ms");
    return out;
}

KXDBStoredValues UsageDay::storedValues() const {
    // The enum is stored as its text. An empty quality must be tested before it is dereferenced,
    // and becomes an empty SQLiteValue.
    return {
        {"machine_id", SQLiteValue(machineID)},
        {"agent_id", SQLiteValue(agentID)},
        {"day", SQLiteValue(day)},
        {"tz", SQLiteValue(tz)},
        {"input_tokens", SQLiteValue(inputTokens)},
        {"output_tokens", SQLiteValue(outputTokens)},
        {"cache_read_tokens", SQLiteValue(cacheReadTokens)},
        {"cache_write_tokens", SQLiteValue(cacheWriteTokens)},
        {"reasoning_tokens", SQLiteValue(reasoningTokens)},
        {"tokens", SQLiteValue(tokens)},
        {"request_count", SQLiteValue(requestCount)},
        {"cost_usd_micros", SQLiteValue(costUSDMicros)},
        {"is_lower_bound", SQLiteValue(isLowerBound)},
        {"quality", quality ? SQLiteValue(std::string(rawValue(*quality))) : SQLiteValue()},
        {"source_kind", SQLiteValue(sourceKind)},
        {"updated_ms", SQLiteValue(updatedMs)},
    };
}

} // namespace zentrova::db
