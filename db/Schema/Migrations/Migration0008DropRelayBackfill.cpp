// Rebuilds relay_cursor without the finished backfill's columns, its sentinel row and the rows that
// carry no cursor. Shipped text: never edit it.

#include "db/Schema/KXDBMigrationTexts.hpp"

namespace zentrova::db {

std::string_view KXDBMigrationTexts::dropRelayBackfill0008() {
    static constexpr std::string_view sql = R"sql(-- 0008_drop_relay_backfill

DELETE FROM relay_cursor
WHERE session_id = '_backfill_job'
    OR (acked_seq = 0 AND history_before_cursor IS NULL AND seq_floor IS NULL);

-- [SY] table relay_cursor L=P+M
CREATE TABLE relay_cursor_new (
    session_id TEXT NOT NULL PRIMARY KEY,
    acked_seq INTEGER NOT NULL DEFAULT 0,
    history_before_cursor TEXT,
    seq_floor INTEGER,
    updated_ms INTEGER NOT NULL
);
INSERT INTO relay_cursor_new (session_id, acked_seq, history_before_cursor, seq_floor, updated_ms)
SELECT session_id, acked_seq, history_before_cursor, seq_floor, updated_ms FROM relay_cursor;
DROP TABLE relay_cursor;
ALTER TABLE relay_cursor_new RENAME TO relay_cursor;
)sql";
    return sql;
}

} // namespace zentrova::db
