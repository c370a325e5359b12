// Removes the parts of the first schema that are no longer kept (their data is lost; the database
// is copied before this migration) and re-creates the six visibility views. Shipped text: never
// edit it.

#include "db/Schema/KXDBMigrationTexts.hpp"

#include <string>

namespace zentrova::db {

// Joins the SQL that shrinks the first schema and rebuilds the visibility views without the
// dropped tables. The old views go first, because their names must be free for the plain CREATE
// VIEW statements and some of them read tables that disappear here. Indexes go before the two DROP
// COLUMN statements, since SQLite refuses to drop a column that is indexed. Only then are the
// tables dropped and the views created again, using the same four fragments as
// visibilityUsage0002. v_setting_effective is left in place, as setting and setting_def remain.
std::string_view KXDBMigrationTexts::cleanup0004() {
    // Built once; byte for byte the text the databases recorded the checksum of.
    static const std::string sql = std::string(R"sql(-- 0004_cleanup

DROP VIEW IF EXISTS v_module_visibility;
DROP VIEW IF EXISTS v_module_has_data;
DROP VIEW IF EXISTS v_usage_agent_tier;
DROP VIEW IF EXISTS v_usage_scope;
DROP VIEW IF EXISTS v_agent_visibility;
DROP VIEW IF EXISTS v_visible_machine;

DROP INDEX IF EXISTS conversation_preview_lru;
DROP INDEX IF EXISTS message_origin_local;
DROP INDEX IF EXISTS message_session_seq;
DROP INDEX IF EXISTS conversation_project;

ALTER TABLE conversation DROP COLUMN project_id;
ALTER TABLE message DROP COLUMN turn_id;

-- Dependent tables before the tables they refer to.
DROP TABLE conversation_tag;
DROP TABLE diff_comment;
DROP TABLE conversation_link;
DROP TABLE session_queue_item;
DROP TABLE session_queue;
DROP TABLE subagent_run;
DROP TABLE step;
DROP TABLE attachment;
DROP TABLE turn;
DROP TABLE skill_agent;
DROP TABLE skill_version;
DROP TABLE skill;
DROP TABLE task_preset;
DROP TABLE project_machine;
DROP TABLE project;
DROP TABLE folder_rule;
DROP TABLE tag;
DROP TABLE agent_default;
DROP TABLE agent_model;
DROP TABLE custom_acp_backend;
DROP TABLE machine_alias;
DROP TABLE sandbox_profile;
DROP TABLE account_local;
DROP TABLE consent_local;
DROP TABLE device_local;
DROP TABLE inbox_state;
DROP TABLE inbox_item;
DROP TABLE push_token_record;
DROP TABLE schedule_run;
DROP TABLE reminder_local;
DROP TABLE schedule;
DROP TABLE home_widget;
DROP TABLE quick_phrase;
DROP TABLE mirror_cursor;
DROP TABLE owner_claim;
DROP TABLE relay_gap;
DROP TABLE terminal_bridge;
DROP TABLE terminal_inject_handled;
DROP TABLE outbox;

)sql") + std::string(KXDBMigrationTexts::visibleMachineView()) +
                                   std::string(R"sql(
-- [ST] view v_agent_visibility L=P+M
CREATE VIEW v_agent_visibility AS
WITH candidate (agent_id) AS (
    SELECT agent_id FROM agent_def
    UNION SELECT agent_id FROM machine_agent
    UNION SELECT entity_id FROM entity_seen WHERE entity_type = 'agent'
    UNION SELECT entity_id FROM visibility_override
        WHERE entity_type = 'agent' AND mode = 'show' AND deleted_ms IS NULL
),
fact AS (
    SELECT
        c.agent_id AS agent_id,
        (d.agent_id IS NOT NULL) AS in_catalog,
        COALESCE(d.enabled, 1) AS def_enabled,
        COALESCE(d.sort_order, 1000) AS sort_order,
        EXISTS (SELECT 1 FROM machine_agent ma JOIN v_visible_machine vm ON vm.machine_id = ma.machine_id
            WHERE ma.agent_id = c.agent_id AND ma.installed = 1) AS installed_any,
        EXISTS (SELECT 1 FROM entity_seen s WHERE s.entity_type = 'agent' AND s.entity_id = c.agent_id)
            AS used_before,
        EXISTS (SELECT 1 FROM conversation cv WHERE cv.agent_id = c.agent_id AND cv.deleted_ms IS NULL)
            AS has_conversation,
        o.mode AS override_mode
    FROM candidate c
    LEFT JOIN agent_def d ON d.agent_id = c.agent_id
    LEFT JOIN visibility_override o
        ON o.entity_type = 'agent' AND o.entity_id = c.agent_id AND o.deleted_ms IS NULL
),
flag AS (
    SELECT fact.*, (agent_id LIKE 'custom:%' AND installed_any = 1) AS custom_configured FROM fact
)
)sql") + std::string(KXDBMigrationTexts::agentVisibilityColumns()) +
                                   std::string(R"sql(FROM flag;

)sql") + std::string(KXDBMigrationTexts::usageScopeViews()) +
                                   std::string(R"sql(
-- [ST] view v_module_has_data L=P+M
CREATE VIEW v_module_has_data AS
SELECT 'machines' AS module_id, EXISTS (SELECT 1 FROM v_visible_machine) AS has_data
UNION ALL SELECT 'agents', EXISTS (SELECT 1 FROM v_agent_visibility WHERE visible = 1)
UNION ALL SELECT 'archive',
    EXISTS (SELECT 1 FROM conversation_state WHERE archived = 1 AND deleted_ms IS NULL)
UNION ALL SELECT 'trash',
    EXISTS (SELECT 1 FROM conversation WHERE trashed_ms IS NOT NULL AND deleted_ms IS NULL)
UNION ALL SELECT 'hidden',
    EXISTS (SELECT 1 FROM conversation_state WHERE hidden = 1 AND deleted_ms IS NULL)
UNION ALL SELECT 'mute_rules',
    EXISTS (SELECT 1 FROM notify_rule WHERE mode = 'none' OR muted_until_ms IS NOT NULL)
UNION ALL SELECT 'approval_rules', EXISTS (SELECT 1 FROM approval_rule WHERE deleted_ms IS NULL)
)sql") + std::string(KXDBMigrationTexts::moduleVisibilityTail()) +
                                   std::string(R"sql()sql");
    // The shared agentVisibilityColumns text is unchanged, so the query must still offer a
    // custom_configured column although custom_acp_backend is gone. The flag CTE derives it from
    // the id prefix and installed_any; it is a separate step because a SELECT cannot use its own
    // alias installed_any in a sibling column. For example, custom:b1 installed on a visible
    // machine gives 1, the same id installed only on other machines gives 0, and an id without the
    // prefix gives 0.
    return sql;
}

} // namespace zentrova::db
