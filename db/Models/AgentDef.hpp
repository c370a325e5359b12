#pragma once
// One agent kind of the account database's catalog: display name, integration kind, list position and
// whether it may be started. The JSON columns are carried as raw text; the database only checks them.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/AgentDefKind.hpp"
#include "db/Models/AgentDefSource.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct AgentDef {
    std::string agentID;
    std::string displayName;
    std::optional<std::string> shortName{};
    std::optional<std::string> vendor{};
    AgentDefKind kind{};
    std::optional<std::string> logoAsset{};
    std::string aliasesJSON;
    bool enabled = false;
    std::optional<std::string> minRuntime{};
    std::string supportLevel;
    std::string capabilitiesJSON;
    std::int64_t sortOrder = 0;
    AgentDefSource source{};
    std::int64_t updatedMs = 0;

    /// The "agent_def" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static AgentDef fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const AgentDef&, const AgentDef&) = default;
};

} // namespace zentrova::db
