#pragma once
// Another name of a conversation (a relay session id or tag, a native id, a lineage key, a key of
// earlier data) and the conversation it leads to. The database's own type, apart from the domain's
// alias of the same name.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/ConversationAliasKind.hpp"
#include "db/Models/ConversationAliasSource.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct ConversationAlias {
    ConversationAliasKind kind{};
    std::string value;
    std::string conversationID{};
    ConversationAliasSource source{};
    std::int64_t createdMs = 0;

    /// The "conversation_alias" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static ConversationAlias fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const ConversationAlias&, const ConversationAlias&) = default;
};

} // namespace zentrova::db
