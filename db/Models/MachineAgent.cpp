/*
 * Carries a MachineAgent, one agent tool on one computer, to and from a row of machine_agent. The
 * schema, fromRow and storedValues name the same eleven columns and have to change together.
 * Readiness, login state and support level cross as text through their enums' wire tables, while
 * the capabilities and reasons stay unparsed JSON text.
 */
#include "db/Models/MachineAgent.hpp"

namespace zentrova::db {

const KXDBTableSchema& MachineAgent::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The key needs both ids: one computer can have rows for several agents, and one agent can
    // have rows on several computers. With no soft-delete column, a tool that is gone is expressed
    // by installed being false.
    static const KXDBTableSchema schema{"machine_agent",
                                        {
                                            {"machine_id", Kind::text, false, false},
                                            {"agent_id", Kind::text, false, false},
                                            {"installed", Kind::integer, false, false},
                                            {"agent_version", Kind::text, true, false},
                                            {"readiness", Kind::text, false, true},
                                            {"auth_state", Kind::text, false, true},
                                            {"support_level", Kind::text, true, false},
                                            {"capabilities_json", Kind::text, true, false},
                                            {"reasons_json", Kind::text, true, false},
                                            {"detected_ms", Kind::integer, false, false},
                                            {"ttl_ms", Kind::integer, true, false},
                                        },
                                        {"machine_id", "agent_id"},
                                        std::nullopt};
    return schema;
}

MachineAgent MachineAgent::fromRow(const SQLiteRow& row) {
    MachineAgent out;
    out.machineID = row.text("machine_id");
    out.agentID = row.text("agent_id");
    out.installed = row.boolean("installed");
    out.agentVersion = row.optionalText("agent_version");
    // These two are required, so "not known" is the stored text "unknown", not a null. The
    // defaults in the struct are the first enumerators, ready and loggedIn, and are replaced here
    // by what the row says.
    out.readiness = row.enumeration<MachineAgentReadiness>("readiness", "machine_agent");
    out.authState = row.enumeration<MachineAgentAuthState>("auth_state", "machine_agent");
    // Here a missing value and the text "unknown" are different: the first gives an empty
    // optional, the second MachineAgentSupportLevel::unknown.
    out.supportLevel = row.optionalEnumeration<MachineAgentSupportLevel>("support_level", "machine_agent");
    out.capabilitiesJSON = row.optionalText("capabilities_json");
    out.reasonsJSON = row.optionalText("reasons_json");
    out.detectedMs = row.int64("detected_ms");
    out.ttlMs = row.optionalInt64("ttl_ms");
    return out;
}

KXDBStoredValues MachineAgent::storedValues() const {
    // An empty supportLevel has to be tested before it is dereferenced, since reading an empty
    // optional is undefined behaviour; it is written as a default-constructed SQLiteValue. A set
    // one, such as customAcp, becomes "custom_acp".
    return {
        {"machine_id", SQLiteValue(machineID)},
        {"agent_id", SQLiteValue(agentID)},
        {"installed", SQLiteValue(installed)},
        {"agent_version", SQLiteValue(agentVersion)},
        {"readiness", SQLiteValue(std::string(rawValue(readiness)))},
        {"auth_state", SQLiteValue(std::string(rawValue(authState)))},
        {"support_level", supportLevel ? SQLiteValue(std::string(rawValue(*supportLevel))) : SQLiteValue()},
        {"capabilities_json", SQLiteValue(capabilitiesJSON)},
        {"reasons_json", SQLiteValue(reasonsJSON)},
        {"detected_ms", SQLiteValue(detectedMs)},
        {"ttl_ms", SQLiteValue(ttlMs)},
    };
}

} // namespace zentrova::db
