#pragma once
// One relay session of a conversation as this database keeps it (not the relay's session record): its
// tag, what carries it, how far it has been read, its cached metadata and agent-state documents, how
// its content key is held and its process and liveness.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/SessionContainerRole.hpp"
#include "db/Models/SessionKeyScheme.hpp"
#include "db/Models/SessionStartedBy.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct Session {
    std::string sessionID;
    std::string conversationID{};
    std::string tag{};
    std::optional<SessionContainerRole> containerRole{};
    bool active = false;
    std::int64_t seqCursor = 0;
    std::optional<std::int64_t> seqServer{};
    std::int64_t metadataVersion = 0;
    std::int64_t agentStateVersion = 0;
    std::optional<SessionKeyScheme> keyScheme{};
    std::optional<std::int64_t> hostPid{};
    std::optional<SessionStartedBy> startedBy{};
    std::optional<std::int64_t> lastAliveMs{};
    std::int64_t createdMs = 0;
    std::int64_t updatedMs = 0;
    std::int64_t v = 0;
    std::optional<std::int64_t> deletedMs{};
    std::optional<std::string> metadataJSON{};
    std::optional<std::string> agentStateJSON{};

    /// The "session" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static Session fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const Session&, const Session&) = default;
};

} // namespace zentrova::db
