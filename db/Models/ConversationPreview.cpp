/*
 * Maps a conversation's preview texts between their struct and their SQLite row, by column name in
 * both directions.
 */
#include "db/Models/ConversationPreview.hpp"

namespace zentrova::db {

const KXDBTableSchema& ConversationPreview::table() {
    using Kind = KXDBColumnSchema::Kind;
    // Keyed by the conversation id alone, so a conversation has a single preview row. No
    // soft-delete column is named.
    static const KXDBTableSchema schema{"conversation_preview",
                                        {
                                            {"conversation_id", Kind::text, false, false},
                                            {"first_user_text", Kind::text, true, false},
                                            {"last_agent_text", Kind::text, true, false},
                                            {"updated_ms", Kind::integer, false, false},
                                        },
                                        {"conversation_id"},
                                        std::nullopt};
    return schema;
}

ConversationPreview ConversationPreview::fromRow(const SQLiteRow& row) {
    ConversationPreview out;
    out.conversationID = row.text("conversation_id");
    // The two texts are independent of each other: a conversation with a user text but no agent
    // reply yet loads with firstUserText set and lastAgentText empty. An empty optional is not the
    // same as an empty string.
    out.firstUserText = row.optionalText("first_user_text");
    out.lastAgentText = row.optionalText("last_agent_text");
    out.updatedMs = row.int64("updated_ms");
    return out;
}

KXDBStoredValues ConversationPreview::storedValues() const {
    return {
        {"conversation_id", SQLiteValue(conversationID)},
        {"first_user_text", SQLiteValue(firstUserText)},
        {"last_agent_text", SQLiteValue(lastAgentText)},
        {"updated_ms", SQLiteValue(updatedMs)},
    };
}

} // namespace zentrova::db
