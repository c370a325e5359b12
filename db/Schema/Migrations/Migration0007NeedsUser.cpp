// Replaces the approval table by the needs-user flag of the conversation state. Shipped text: never
// edit it.

#include "db/Schema/KXDBMigrationTexts.hpp"

namespace zentrova::db {

std::string_view KXDBMigrationTexts::needsUser0007() {
    static constexpr std::string_view sql = R"sql(-- 0007_needs_user

DROP INDEX IF EXISTS approval_pending;
DROP TABLE approval;

-- [CV] column conversation_state.needs_user L=P+M
ALTER TABLE conversation_state ADD COLUMN needs_user INTEGER NOT NULL DEFAULT 0 CHECK (needs_user IN (0, 1));
)sql";
    return sql;
}

} // namespace zentrova::db
