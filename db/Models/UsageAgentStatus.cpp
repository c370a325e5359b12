/*
 * Maps usage_agent_status rows to UsageAgentStatus objects and back. table() declares the columns,
 * fromRow() reads them with getters that match their type and nullability, and storedValues()
 * writes the fields out under the same names. Most fields are optional, and an absent value stays
 * absent in both directions instead of turning into zero, false or empty text. A column added or
 * renamed in one of the three lists has to be changed in the other two as well.
 */
#include "db/Models/UsageAgentStatus.hpp"

namespace zentrova::db {

// The schema is a local static, created on the first call and shared by later ones, so the
// reference outlives the call and must not be treated as a fresh copy.
const KXDBTableSchema& UsageAgentStatus::table() {
    using Kind = KXDBColumnSchema::Kind;
    // Only machine_id, agent_id, status and schema_version have the first flag false; the other
    // columns may be NULL and are read with optional getters. The key is machine plus agent, so
    // agents A and B on one machine have two rows, while a second outcome for A has the same key
    // as the first. The table therefore holds no history, and the nullopt at the end says that it
    // has no soft-delete column either.
    static const KXDBTableSchema schema{"usage_agent_status",
                                        {
                                            {"machine_id", Kind::text, false, false},
                                            {"agent_id", Kind::text, false, false},
                                            {"status", Kind::text, false, false},
                                            {"error_code", Kind::text, true, false},
                                            {"source_kind", Kind::text, true, false},
                                            {"tool", Kind::text, true, false},
                                            {"tool_version", Kind::text, true, false},
                                            {"coverage_from", Kind::text, true, false},
                                            {"coverage_to", Kind::text, true, false},
                                            {"retention_limited", Kind::integer, true, false},
                                            {"daily_quality", Kind::text, true, false},
                                            {"prices_as_of", Kind::text, true, false},
                                            {"price_source", Kind::text, true, false},
                                            {"limit_reset_ms", Kind::integer, true, false},
                                            {"quota_reason", Kind::text, true, false},
                                            {"observed_ms", Kind::integer, true, false},
                                            {"collector_app", Kind::text, true, false},
                                            {"collector_build", Kind::text, true, false},
                                            {"schema_version", Kind::integer, false, true},
                                            {"via", Kind::text, true, false},
                                            {"daily_attribution", Kind::text, true, false},
                                            {"credits_has", Kind::integer, true, false},
                                            {"credits_unlimited", Kind::integer, true, false},
                                            {"credits_balance_micros", Kind::integer, true, false},
                                            {"credits_currency", Kind::text, true, false},
                                            {"credits_resets_ms", Kind::integer, true, false},
                                            {"extra_used_micros", Kind::integer, true, false},
                                            {"extra_limit_micros", Kind::integer, true, false},
                                            {"extra_period", Kind::text, true, false},
                                            {"extra_resets_ms", Kind::integer, true, false},
                                            {"fingerprint_hash", Kind::text, true, false},
                                            {"activity_json", Kind::text, true, false},
                                        },
                                        {"machine_id", "agent_id"},
                                        std::nullopt};
    return schema;
}

// The getters run in column order on a local object, so when one throws, the caller gets the
// exception and never a half-filled status.
UsageAgentStatus UsageAgentStatus::fromRow(const SQLiteRow& row) {
    UsageAgentStatus out;
    out.machineID = row.text("machine_id");
    out.agentID = row.text("agent_id");
    // Status is required, unlike the error code and the other details after it. A row with
    // "partial" becomes UsageAgentStatusStatus::partial.
    out.status = row.enumeration<UsageAgentStatusStatus>("status", "usage_agent_status");
    out.errorCode = row.optionalText("error_code");
    out.sourceKind = row.optionalText("source_kind");
    out.tool = row.optionalText("tool");
    out.toolVersion = row.optionalText("tool_version");
    // The coverage bounds are kept as text and are neither parsed nor compared here, in contrast
    // to the integer columns ending in _ms.
    out.coverageFrom = row.optionalText("coverage_from");
    out.coverageTo = row.optionalText("coverage_to");
    // Three states are possible: no value, false and true. Test has_value() before the content,
    // because a plain check of the optional is also true when it holds false.
    out.retentionLimited = row.optionalBoolean("retention_limited");
    out.dailyQuality = row.optionalText("daily_quality");
    out.pricesAsOf = row.optionalText("prices_as_of");
    out.priceSource = row.optionalText("price_source");
    out.limitResetMs = row.optionalInt64("limit_reset_ms");
    out.quotaReason = row.optionalText("quota_reason");
    out.observedMs = row.optionalInt64("observed_ms");
    out.collectorApp = row.optionalText("collector_app");
    out.collectorBuild = row.optionalText("collector_build");
    // The row's own version replaces the struct's initial 2, so a row stored with 1 is read back
    // as 1.
    out.schemaVersion = row.int64("schema_version");
    out.via = row.optionalText("via");
    // The optional form is needed because the column may be NULL; storedValues() handles the same
    // case with an explicit branch.
    out.dailyAttribution =
        row.optionalEnumeration<UsageDailyAttribution>("daily_attribution", "usage_agent_status");
    // The credits and extra usage fields are read independently of each other. A balance can be
    // present while creditsHas is empty, so do not infer one field from another.
    out.creditsHas = row.optionalBoolean("credits_has");
    out.creditsUnlimited = row.optionalBoolean("credits_unlimited");
    out.creditsBalanceMicros = row.optionalInt64("credits_balance_micros");
    out.creditsCurrency = row.optionalText("credits_currency");
    out.creditsResetsMs = row.optionalInt64("credits_resets_ms");
    out.extraUsedMicros = row.optionalInt64("extra_used_micros");
    out.extraLimitMicros = row.optionalInt64("extra_limit_micros");
    out.extraPeriod = row.optionalText("extra_period");
    out.extraResetsMs = row.optionalInt64("extra_resets_ms");
    out.fingerprintHash = row.optionalText("fingerprint_hash");
    // The JSON stays an unparsed string, so malformed content does not fail here but in whatever
    // code parses it later.
    out.activityJSON = row.optionalText("activity_json");
    return out;
}

// Each pair carries its column name, which must match table() and fromRow() exactly. Optional
// fields are handed to SQLiteValue as they are, without a substitute value. Only dailyAttribution
// needs a branch, because rawValue() takes the enum itself and dereferencing an empty optional is
// undefined behavior; when it is empty, a default-constructed SQLiteValue is stored.
KXDBStoredValues UsageAgentStatus::storedValues() const {
    return {
        {"machine_id", SQLiteValue(machineID)},
        {"agent_id", SQLiteValue(agentID)},
        {"status", SQLiteValue(std::string(rawValue(status)))},
        {"error_code", SQLiteValue(errorCode)},
        {"source_kind", SQLiteValue(sourceKind)},
        {"tool", SQLiteValue(tool)},
        {"tool_version", SQLiteValue(toolVersion)},
        {"coverage_from", SQLiteValue(coverageFrom)},
        {"coverage_to", SQLiteValue(coverageTo)},
        {"retention_limited", SQLiteValue(retentionLimited)},
        {"daily_quality", SQLiteValue(dailyQuality)},
        {"prices_as_of", SQLiteValue(pricesAsOf)},
        {"price_source", SQLiteValue(priceSource)},
        {"limit_reset_ms", SQLiteValue(limitResetMs)},
        {"quota_reason", SQLiteValue(quotaReason)},
        {"observed_ms", SQLiteValue(observedMs)},
        {"collector_app", SQLiteValue(collectorApp)},
        {"collector_build", SQLiteValue(collectorBuild)},
        {"schema_version", SQLiteValue(schemaVersion)},
        {"via", SQLiteValue(via)},
        {"daily_attribution",
         dailyAttribution ? SQLiteValue(std::string(rawValue(*dailyAttribution))) : SQLiteValue()},
        {"credits_has", SQLiteValue(creditsHas)},
        {"credits_unlimited", SQLiteValue(creditsUnlimited)},
        {"credits_balance_micros", SQLiteValue(creditsBalanceMicros)},
        {"credits_currency", SQLiteValue(creditsCurrency)},
        {"credits_resets_ms", SQLiteValue(creditsResetsMs)},
        {"extra_used_micros", SQLiteValue(extraUsedMicros)},
        {"extra_limit_micros", SQLiteValue(extraLimitMicros)},
        {"extra_period", SQLiteValue(extraPeriod)},
        {"extra_resets_ms", SQLiteValue(extraResetsMs)},
        {"fingerprint_hash", SQLiteValue(fingerprintHash)},
        {"activity_json", SQLiteValue(activityJSON)},
    };
}

} // namespace zentrova::db
