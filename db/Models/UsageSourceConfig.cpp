/*
 * Maps usage_source_config rows to UsageSourceConfig values and back. table() describes the
 * columns, fromRow() reads them, and storedValues() lists them again for writing. The two enum
 * fields are converted to text and back on the way, while mapping_json is carried as plain text
 * and is not parsed here.
 */
#include "db/Models/UsageSourceConfig.hpp"

namespace zentrova::db {

const KXDBTableSchema& UsageSourceConfig::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The key holds no adapter, so an agent has one configuration per computer: going from builtin
    // to custom_jsonl changes that row and does not add a second. The last argument names the
    // column that marks a row as removed.
    static const KXDBTableSchema schema{"usage_source_config",
                                        {
                                            {"machine_id", Kind::text, false, false},
                                            {"agent_id", Kind::text, false, false},
                                            {"adapter", Kind::text, false, false},
                                            {"log_root", Kind::text, true, false},
                                            {"glob", Kind::text, true, false},
                                            {"format", Kind::text, true, false},
                                            {"mapping_json", Kind::text, true, false},
                                            {"quota_file", Kind::text, true, false},
                                            {"last_error_code", Kind::text, true, false},
                                            {"created_ms", Kind::integer, false, false},
                                            {"updated_ms", Kind::integer, false, false},
                                            {"v", Kind::integer, false, true},
                                            {"deleted_ms", Kind::integer, true, false},
                                        },
                                        {"machine_id", "agent_id"},
                                        std::string("deleted_ms")};
    return schema;
}

UsageSourceConfig UsageSourceConfig::fromRow(const SQLiteRow& row) {
    UsageSourceConfig out;
    out.machineID = row.text("machine_id");
    out.agentID = row.text("agent_id");
    // The adapter is required, unlike the format below, which may be NULL.
    out.adapter = row.enumeration<UsageSourceAdapter>("adapter", "usage_source_config");
    out.logRoot = row.optionalText("log_root");
    out.glob = row.optionalText("glob");
    out.format = row.optionalEnumeration<UsageSourceFormat>("format", "usage_source_config");
    out.mappingJSON = row.optionalText("mapping_json");
    out.quotaFile = row.optionalText("quota_file");
    out.lastErrorCode = row.optionalText("last_error_code");
    out.createdMs = row.int64("created_ms");
    out.updatedMs = row.int64("updated_ms");
    out.v = row.int64("v");
    // Empty for a row in use. fromRow() also accepts removed rows and does not filter them, so the
    // caller has to look at this field.
    out.deletedMs = row.optionalInt64("deleted_ms");
    return out;
}

KXDBStoredValues UsageSourceConfig::storedValues() const {
    // Timestamps and v are written just as the struct holds them; nothing is stamped or counted up
    // here, so the caller sets them first. The format is dereferenced only when it is present.
    return {
        {"machine_id", SQLiteValue(machineID)},
        {"agent_id", SQLiteValue(agentID)},
        {"adapter", SQLiteValue(std::string(rawValue(adapter)))},
        {"log_root", SQLiteValue(logRoot)},
        {"glob", SQLiteValue(glob)},
        {"format", format ? SQLiteValue(std::string(rawValue(*format))) : SQLiteValue()},
        {"mapping_json", SQLiteValue(mappingJSON)},
        {"quota_file", SQLiteValue(quotaFile)},
        {"last_error_code", SQLiteValue(lastErrorCode)},
        {"created_ms", SQLiteValue(createdMs)},
        {"updated_ms", SQLiteValue(updatedMs)},
        {"v", SQLiteValue(v)},
        {"deleted_ms", SQLiteValue(deletedMs)},
    };
}

} // namespace zentrova::db
