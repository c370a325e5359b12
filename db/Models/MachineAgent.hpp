#pragma once
// The last detection of one agent tool on one computer: installed or not, version, readiness, login
// state, support level and capability flags.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/MachineAgentAuthState.hpp"
#include "db/Models/MachineAgentReadiness.hpp"
#include "db/Models/MachineAgentSupportLevel.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct MachineAgent {
    std::string machineID;
    std::string agentID;
    bool installed = false;
    std::optional<std::string> agentVersion{};
    MachineAgentReadiness readiness{};
    MachineAgentAuthState authState{};
    std::optional<MachineAgentSupportLevel> supportLevel{};
    std::optional<std::string> capabilitiesJSON{};
    std::optional<std::string> reasonsJSON{};
    std::int64_t detectedMs = 0;
    std::optional<std::int64_t> ttlMs{};

    /// The "machine_agent" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static MachineAgent fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const MachineAgent&, const MachineAgent&) = default;
};

} // namespace zentrova::db
