#pragma once
// The catalog family: agent definitions, the account's computers and the agents found on each. Its
// writes keep the sightings of the settings family in step: a computer with a heartbeat and an
// agent found installed count as seen, in the same transaction as the row.

#include "db/Core/TableRepository.hpp"
#include "db/Models/AgentDef.hpp"
#include "db/Models/Machine.hpp"
#include "db/Models/MachineAgent.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {

class CARepository {
public:
    explicit CARepository(KXDB& database)
        : database_(&database) {}

    KXDB& database() const { return *database_; }
    TableRepository<AgentDef> agentDefs() const { return TableRepository<AgentDef>(*database_); }
    TableRepository<Machine> machines() const { return TableRepository<Machine>(*database_); }
    TableRepository<MachineAgent> machineAgents() const { return TableRepository<MachineAgent>(*database_); }

    /// Upserts the computer and, when it has a heartbeat time, records it as seen ("installed", at
    /// that time), both in one transaction. Returns `machine`.
    Machine upsertMachine(const Machine& machine) const;
    /// Upserts the detection of an agent on a computer and, when installed, records the agent as
    /// seen ("installed", at the detection time), both in one transaction. Returns the row.
    MachineAgent upsertMachineAgent(const std::string& machineID, const std::string& agentID, bool installed,
                                    MachineAgentReadiness readiness, MachineAgentAuthState authState,
                                    std::optional<MachineAgentSupportLevel> supportLevel,
                                    const std::optional<std::string>& capabilitiesJSON,
                                    const std::optional<std::string>& reasonsJSON,
                                    const std::optional<std::string>& agentVersion, std::int64_t detectedMs,
                                    std::optional<std::int64_t> ttlMs = std::nullopt) const;
    /// The same write as upsertMachineAgent, under the name the daemon's reports use.
    MachineAgent setMachineAgent(const std::string& machineID, const std::string& agentID, bool installed,
                                 MachineAgentReadiness readiness, MachineAgentAuthState authState,
                                 std::optional<MachineAgentSupportLevel> supportLevel,
                                 const std::optional<std::string>& capabilitiesJSON,
                                 const std::optional<std::string>& reasonsJSON,
                                 const std::optional<std::string>& agentVersion, std::int64_t detectedMs,
                                 std::optional<std::int64_t> ttlMs = std::nullopt) const {
        return upsertMachineAgent(machineID, agentID, installed, readiness, authState, supportLevel,
                                  capabilitiesJSON, reasonsJSON, agentVersion, detectedMs, ttlMs);
    }
    /// Every agent row of the computer, by agent id in byte order.
    std::vector<MachineAgent> machineAgents(const std::string& machineID) const;

private:
    KXDB* database_;
};

} // namespace zentrova::db
