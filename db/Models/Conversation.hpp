#pragma once
// One conversation of the account: what it is, where its agent runs, who started it, its four title
// candidates and the one in force, its lifecycle and latest turn, its trash and purge times and its
// revision stamps. The conversation family's other tables hang off it.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/ConversationKind.hpp"
#include "db/Models/ConversationLastTurnOutcome.hpp"
#include "db/Models/ConversationLifecycle.hpp"
#include "db/Models/ConversationStartedBy.hpp"
#include "db/Models/ConversationTitleSource.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct Conversation {
    std::string conversationID;
    ConversationKind kind{};
    std::string machineID{};
    std::string agentID{};
    std::optional<std::string> agentSnapshotJSON{};
    std::optional<std::string> cwd{};
    std::optional<std::string> gitBranch{};
    std::optional<std::string> nativeID{};
    std::optional<std::string> primarySessionID{};
    std::optional<ConversationStartedBy> startedBy{};
    std::optional<std::string> originDeviceID{};
    std::optional<std::string> titleUser{};
    std::optional<std::string> titleNative{};
    std::optional<std::string> titleSummary{};
    std::optional<std::string> titlePrompt{};
    std::optional<ConversationTitleSource> titleSource{};
    ConversationLifecycle lifecycle{};
    std::optional<std::string> lastTurnID{};
    std::optional<ConversationLastTurnOutcome> lastTurnOutcome{};
    std::optional<std::int64_t> lastTurnMs{};
    std::optional<std::string> forkedFrom{};
    std::int64_t createdMs = 0;
    std::int64_t updatedMs = 0;
    std::int64_t lastActivityMs = 0;
    std::int64_t v = 0;
    std::optional<std::int64_t> deletedMs{};
    std::optional<std::string> composerModesJSON{};
    std::optional<std::int64_t> trashedMs{};
    std::optional<std::int64_t> purgeAfterMs{};
    std::int64_t rev = 0;

    /// The "conversation" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static Conversation fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const Conversation&, const Conversation&) = default;
};

} // namespace zentrova::db
