/*
 * Maps a conversation alias between its struct and its SQLite row. The schema names the columns,
 * fromRow fills a struct by those names, and storedValues returns the same names with their
 * values, so renaming a column means changing all three.
 */
#include "db/Models/ConversationAlias.hpp"

namespace zentrova::db {

const KXDBTableSchema& ConversationAlias::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The key is the pair of kind and value: the same value may stand under two kinds, but one
    // kind and value lead to a single conversation.
    static const KXDBTableSchema schema{"conversation_alias",
                                        {
                                            {"kind", Kind::text, false, false},
                                            {"value", Kind::text, false, false},
                                            {"conversation_id", Kind::text, false, false},
                                            {"source", Kind::text, false, false},
                                            {"created_ms", Kind::integer, false, false},
                                        },
                                        {"kind", "value"},
                                        std::nullopt};
    return schema;
}

ConversationAlias ConversationAlias::fromRow(const SQLiteRow& row) {
    ConversationAlias out;
    out.kind = row.enumeration<ConversationAliasKind>("kind", "conversation_alias");
    out.value = row.text("value");
    out.conversationID = row.text("conversation_id");
    out.source = row.enumeration<ConversationAliasSource>("source", "conversation_alias");
    out.createdMs = row.int64("created_ms");
    return out;
}

KXDBStoredValues ConversationAlias::storedValues() const {
    // Enums go out as their words, so a kind of legacyMachine is written as "legacy_machine".
    return {
        {"kind", SQLiteValue(std::string(rawValue(kind)))},
        {"value", SQLiteValue(value)},
        {"conversation_id", SQLiteValue(conversationID)},
        {"source", SQLiteValue(std::string(rawValue(source)))},
        {"created_ms", SQLiteValue(createdMs)},
    };
}

} // namespace zentrova::db
