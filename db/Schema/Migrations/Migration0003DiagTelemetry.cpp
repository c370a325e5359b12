// Local diagnostics: the bounded event log and the named statistics. Shipped text: never edit it.

#include "db/Schema/KXDBMigrationTexts.hpp"

namespace zentrova::db {

// Supplies the SQL for two diagnostic tables as a compile-time literal, with no shared fragments,
// so its text depends on this function alone.
std::string_view KXDBMigrationTexts::diagTelemetry0003() {
    static constexpr std::string_view sql = R"sql(-- 0003_diag_telemetry

-- [TD] table diag_event L=P+M+C
CREATE TABLE diag_event (
    event_id TEXT NOT NULL PRIMARY KEY,
    at_ms INTEGER NOT NULL,
    kind TEXT NOT NULL,
    method TEXT,
    path TEXT,
    status_code INTEGER,
    error_code INTEGER,
    error_domain TEXT,
    raw_reason TEXT,
    duration_ms INTEGER,
    v INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX diag_event_time ON diag_event (at_ms);

-- [TD] table diag_stat L=P
CREATE TABLE diag_stat (
    key TEXT NOT NULL PRIMARY KEY,
    value_json TEXT NOT NULL CHECK (json_valid(value_json)),
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1
) WITHOUT ROWID;
)sql";
    // The index on at_ms lets reads or deletes by time avoid scanning diag_event, whose key is
    // event_id. In diag_stat the key allows one row per name, so a new value replaces the old one
    // through an update or upsert.
    return sql;
}

} // namespace zentrova::db
