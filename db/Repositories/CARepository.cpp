/*
 * Writes computers and the agents detected on them, and keeps the sighting records in step. Each
 * upsert runs in one transaction with its optional sighting, so a failure in either undoes both.
 * The sighting goes through the handle the transaction passes in, and the caller gets back the row
 * it supplied or the one built from its arguments.
 */
#include "db/Repositories/CARepository.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/STRepository.hpp"

namespace zentrova::db {

Machine CARepository::upsertMachine(const Machine& machine) const {
    database_->transaction([&](KXDB& db) {
        machines().upsert(machine);
        // A computer without a heartbeat time is still stored, but there is no time to record a
        // sighting at.
        if (machine.lastSeenMs)
            STRepository(db).recordSeen(EntitySeenEntityType::machine, machine.machineID,
                                        EntitySeenVia::installed, *machine.lastSeenMs);
    });
    return machine;
}

MachineAgent CARepository::upsertMachineAgent(
    const std::string& machineID, const std::string& agentID, bool installed, MachineAgentReadiness readiness,
    MachineAgentAuthState authState, std::optional<MachineAgentSupportLevel> supportLevel,
    const std::optional<std::string>& capabilitiesJSON, const std::optional<std::string>& reasonsJSON,
    const std::optional<std::string>& agentVersion, std::int64_t detectedMs,
    std::optional<std::int64_t> ttlMs) const {
    MachineAgent row{machineID,    agentID,          installed,   agentVersion, readiness, authState,
                     supportLevel, capabilitiesJSON, reasonsJSON, detectedMs,   ttlMs};
    database_->transaction([&](KXDB& db) {
        machineAgents().upsert(row);
        // A detection with `installed` false replaces the row and leaves earlier sightings alone.
        if (installed)
            STRepository(db).recordSeen(EntitySeenEntityType::agent, agentID, EntitySeenVia::installed,
                                        detectedMs);
    });
    return row;
}

std::vector<MachineAgent> CARepository::machineAgents(const std::string& machineID) const {
    return machineAgents().list(SQLPredicate::eq("machine_id", machineID), {SQLOrder::asc("agent_id")});
}

} // namespace zentrova::db
