#pragma once
// One locally kept message of a conversation: the session and sequence number that carried it, its
// role, kind and origin, its time, its native and local ids, and its body as encoded bytes or as a
// reference into the agent's own file. The kind is an open vocabulary stored as given.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/MessageBodyFormat.hpp"
#include "db/Models/MessageOrigin.hpp"
#include "db/Models/MessageRole.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct Message {
    std::string messageID;
    std::string conversationID{};
    std::optional<std::string> sessionID{};
    std::optional<std::int64_t> seq{};
    MessageRole role{};
    std::string kind{};
    std::optional<MessageOrigin> origin{};
    std::int64_t createdMs = 0;
    std::optional<std::string> nativeRecordID{};
    std::optional<std::string> originLocalID{};
    std::optional<SQLiteValue::Blob> bodyEnc{};
    std::optional<MessageBodyFormat> bodyFormat{};
    std::optional<std::int64_t> sizeBytes{};
    std::optional<std::string> sourceRef{};
    std::int64_t v = 0;

    /// The "message" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static Message fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const Message&, const Message&) = default;
};

} // namespace zentrova::db
