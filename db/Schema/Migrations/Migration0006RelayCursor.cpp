// The per-session relay cursor, with the queue of a one-time history backfill. Shipped text: never
// edit it.

#include "db/Schema/KXDBMigrationTexts.hpp"

namespace zentrova::db {

std::string_view KXDBMigrationTexts::relayCursor0006() {
    static constexpr std::string_view sql = R"sql(-- 0006_relay_cursor

-- [SY] table relay_cursor L=P+M
CREATE TABLE relay_cursor (
    session_id TEXT NOT NULL PRIMARY KEY,
    acked_seq INTEGER NOT NULL DEFAULT 0,
    history_before_cursor TEXT,
    seq_floor INTEGER,
    backfill_state TEXT CHECK (backfill_state IN ('pending', 'running', 'done', 'failed')),
    backfill_attempts INTEGER NOT NULL DEFAULT 0,
    updated_ms INTEGER NOT NULL
);
)sql";
    return sql;
}

} // namespace zentrova::db
