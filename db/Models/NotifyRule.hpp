#pragma once
// A notification mode for one computer, agent or conversation, with an optional mute deadline. The
// key columns a scope does not use hold the empty text.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/NotifyRuleMode.hpp"
#include "db/Models/NotifyRuleScope.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct NotifyRule {
    NotifyRuleScope scope{};
    std::string machineID;
    std::string agentID;
    std::string conversationID;
    NotifyRuleMode mode{};
    bool dirty = false;
    std::int64_t updatedMs = 0;
    std::optional<std::int64_t> mutedUntilMs{};

    /// The "notify_rule" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static NotifyRule fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const NotifyRule&, const NotifyRule&) = default;
};

} // namespace zentrova::db
