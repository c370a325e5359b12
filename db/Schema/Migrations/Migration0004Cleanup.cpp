// Removes the parts of the first schema that are no longer kept (their data is lost; the database
// is copied before this migration) and re-creates the six visibility views. Shipped text: never
// edit it.

#include "db/Schema/KXDBMigrationTexts.hpp"

namespace zentrova::db {

std::string_view KXDBMigrationTexts::cleanup0004() {
    static constexpr std::string_view sql = R"sql(-- 0004_cleanup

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

-- [ST] view v_visible_machine L=P+M
CREATE VIEW v_visible_machine AS
SELECT
    m.machine_id AS machine_id,
    COALESCE(m.nickname, m.host) AS display_name,
    m.last_seen_ms AS last_seen_ms,
    m.monitor_only AS monitor_only,
    (m.last_seen_ms IS NOT NULL) AS connected,
    EXISTS (SELECT 1 FROM conversation c WHERE c.machine_id = m.machine_id AND c.deleted_ms IS NULL)
        AS has_conversation,
    EXISTS (SELECT 1 FROM entity_seen s WHERE s.entity_type = 'machine' AND s.entity_id = m.machine_id)
        AS used_before
FROM machine m
LEFT JOIN visibility_override o
    ON o.entity_type = 'machine' AND o.entity_id = m.machine_id AND o.deleted_ms IS NULL
WHERE m.deleted_ms IS NULL AND m.retired_ms IS NULL AND m.merged_into IS NULL
    AND (o.mode IS NULL OR o.mode <> 'hide')
    AND (o.mode = 'show'
        OR m.last_seen_ms IS NOT NULL
        OR m.confirmed_by_server = 1
        OR EXISTS (SELECT 1 FROM conversation c WHERE c.machine_id = m.machine_id AND c.deleted_ms IS NULL)
        OR EXISTS (SELECT 1 FROM entity_seen s WHERE s.entity_type = 'machine' AND s.entity_id = m.machine_id));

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
SELECT
    agent_id, in_catalog, def_enabled, sort_order, installed_any, custom_configured, used_before,
    has_conversation, override_mode,
    CASE
        WHEN override_mode = 'hide' THEN 0
        WHEN override_mode = 'show' THEN 1
        WHEN installed_any = 1 OR custom_configured = 1 OR used_before = 1 OR has_conversation = 1 THEN 1
        ELSE 0
    END AS visible,
    CASE
        WHEN override_mode = 'hide' THEN 0
        WHEN def_enabled = 1 AND (installed_any = 1 OR custom_configured = 1) THEN 1
        ELSE 0
    END AS startable
FROM flag;

-- [US] view v_usage_scope L=P+M
CREATE VIEW v_usage_scope AS
SELECT p.machine_id AS machine_id, p.agent_id AS agent_id
FROM (
    SELECT machine_id, agent_id FROM usage_agent_status
    UNION SELECT machine_id, agent_id FROM usage_window
) p
WHERE EXISTS (SELECT 1 FROM v_visible_machine vm WHERE vm.machine_id = p.machine_id)
    AND EXISTS (SELECT 1 FROM v_agent_visibility va WHERE va.agent_id = p.agent_id AND va.visible = 1)
    AND NOT EXISTS (SELECT 1 FROM visibility_override o WHERE o.entity_type = 'usage_agent'
        AND o.entity_id = p.agent_id AND o.deleted_ms IS NULL AND o.mode = 'hide');

-- [US] view v_usage_agent_tier L=P+M
CREATE VIEW v_usage_agent_tier AS
SELECT
    s.machine_id AS machine_id,
    s.agent_id AS agent_id,
    st.status AS status,
    CASE
        WHEN st.status IN ('ok', 'partial') THEN 'data'
        WHEN EXISTS (SELECT 1 FROM usage_window w WHERE w.machine_id = s.machine_id
            AND w.agent_id = s.agent_id AND w.is_placeholder = 0) THEN 'data'
        ELSE 'status_only'
    END AS tier,
    EXISTS (SELECT 1 FROM usage_window w WHERE w.machine_id = s.machine_id AND w.agent_id = s.agent_id
        AND w.is_placeholder = 0 AND w.usage_known = 1) AS has_quota
FROM v_usage_scope s
LEFT JOIN usage_agent_status st ON st.machine_id = s.machine_id AND st.agent_id = s.agent_id;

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
UNION ALL SELECT 'studio', EXISTS (SELECT 1 FROM conversation WHERE deleted_ms IS NULL)
UNION ALL SELECT 'search', EXISTS (SELECT 1 FROM conversation WHERE deleted_ms IS NULL)
UNION ALL SELECT 'usage', EXISTS (SELECT 1 FROM v_usage_agent_tier WHERE tier = 'data')
UNION ALL SELECT 'quota', EXISTS (SELECT 1 FROM v_usage_agent_tier WHERE has_quota = 1)
UNION ALL SELECT 'watch', COALESCE((SELECT json_extract(value_json, '$') FROM setting
    WHERE surface = 'phone' AND key = 'watch.paired' AND deleted_ms IS NULL), 0)
UNION ALL SELECT 'terminal_mirror', EXISTS (SELECT 1 FROM v_agent_visibility
    WHERE agent_id IN ('claude', 'codex', 'dsh') AND installed_any = 1);

-- [ST] view v_module_visibility L=P+M
CREATE VIEW v_module_visibility AS
SELECT
    d.module_id AS module_id,
    d.surfaces AS surfaces,
    d.kind AS kind,
    d.sort_order AS sort_order,
    COALESCE(h.has_data, 0) AS has_data,
    CASE
        WHEN o.mode = 'hide' THEN 0
        WHEN o.mode = 'show' THEN 1
        WHEN d.always_visible = 1 THEN 1
        WHEN h.has_data = 1 THEN 1
        ELSE 0
    END AS visible
FROM module_def d
LEFT JOIN v_module_has_data h ON h.module_id = d.module_id
LEFT JOIN visibility_override o ON o.entity_type = 'module' AND o.entity_id = d.module_id AND o.deleted_ms IS NULL
WHERE d.deprecated_ms IS NULL;
)sql";
    return sql;
}

} // namespace zentrova::db
