/*
 * Maps one catalog entry between an agent_def row and a struct. The schema names the columns,
 * fromRow reads them by name, and storedValues hands back the same 14 names in the schema's order.
 * A column that is added, renamed or dropped therefore has to change in all three places.
 */
#include "db/Models/AgentDef.hpp"

namespace zentrova::db {

// Built on the first call and shared for the rest of the process. C++ makes that first
// initialisation thread-safe, and the returned reference stays valid between calls.
const KXDBTableSchema& AgentDef::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The first flag is true for exactly the columns that fromRow reads with an optional getter,
    // here short_name, vendor, logo_asset and min_runtime. The closing nullopt says the table has
    // no soft-delete column.
    static const KXDBTableSchema schema{"agent_def",
                                        {
                                            {"agent_id", Kind::text, false, false},
                                            {"display_name", Kind::text, false, false},
                                            {"short_name", Kind::text, true, false},
                                            {"vendor", Kind::text, true, false},
                                            {"kind", Kind::text, false, false},
                                            {"logo_asset", Kind::text, true, false},
                                            {"aliases_json", Kind::text, false, true},
                                            {"enabled", Kind::integer, false, true},
                                            {"min_runtime", Kind::text, true, false},
                                            {"support_level", Kind::text, false, true},
                                            {"capabilities_json", Kind::text, false, true},
                                            {"sort_order", Kind::integer, false, true},
                                            {"source", Kind::text, false, true},
                                            {"updated_ms", Kind::integer, false, false},
                                        },
                                        {"agent_id"},
                                        std::nullopt};
    return schema;
}

AgentDef AgentDef::fromRow(const SQLiteRow& row) {
    AgentDef out;
    out.agentID = row.text("agent_id");
    out.displayName = row.text("display_name");
    out.shortName = row.optionalText("short_name");
    out.vendor = row.optionalText("vendor");
    // The stored text goes through the enum's table, so "custom_acp" becomes
    // AgentDefKind::customAcp.
    out.kind = row.enumeration<AgentDefKind>("kind", "agent_def");
    out.logoAsset = row.optionalText("logo_asset");
    // Taken over unparsed, so malformed JSON does not fail here but in whoever parses it.
    out.aliasesJSON = row.text("aliases_json");
    out.enabled = row.boolean("enabled");
    out.minRuntime = row.optionalText("min_runtime");
    out.supportLevel = row.text("support_level");
    out.capabilitiesJSON = row.text("capabilities_json");
    out.sortOrder = row.int64("sort_order");
    out.source = row.enumeration<AgentDefSource>("source", "agent_def");
    out.updatedMs = row.int64("updated_ms");
    return out;
}

// The inverse of fromRow: enums go back to their stored text, and an empty optional is passed on
// as empty, not as "".
KXDBStoredValues AgentDef::storedValues() const {
    return {
        {"agent_id", SQLiteValue(agentID)},
        {"display_name", SQLiteValue(displayName)},
        {"short_name", SQLiteValue(shortName)},
        {"vendor", SQLiteValue(vendor)},
        {"kind", SQLiteValue(std::string(rawValue(kind)))},
        {"logo_asset", SQLiteValue(logoAsset)},
        {"aliases_json", SQLiteValue(aliasesJSON)},
        {"enabled", SQLiteValue(enabled)},
        {"min_runtime", SQLiteValue(minRuntime)},
        {"support_level", SQLiteValue(supportLevel)},
        {"capabilities_json", SQLiteValue(capabilitiesJSON)},
        {"sort_order", SQLiteValue(sortOrder)},
        {"source", SQLiteValue(std::string(rawValue(source)))},
        {"updated_ms", SQLiteValue(updatedMs)},
    };
}

} // namespace zentrova::db
