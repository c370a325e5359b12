/*
 * Hands out fixed SQL for the visibility and usage views. Two functions return whole statements,
 * while one text begins inside a UNION and another stops before its FROM, so those two parse only
 * together with the SQL a migration puts around them. The views build on each other: the usage
 * scope reads the visible machines and the agent visibility, the tier view reads the scope, and
 * the module visibility depends on the tiers. A column renamed in one of them therefore breaks the
 * ones after it.
 */
#include "db/Schema/KXDBMigrationTexts.hpp"

// Statements that more than one migration writes, each word for word: a migration that rebuilds a view
// writes it again as an earlier one did.

namespace zentrova::db {

// The plain UNION lists a pair once even if it has both a status row and windows. The hide test
// for 'usage_agent' goes by agent id alone, so it removes that agent's usage on every machine. The
// LEFT JOIN keeps pairs without a status row; they need a real window to reach 'data'. A pair
// whose only window has is_placeholder 0 and usage_known 0 gets tier 'data' but has_quota 0.
std::string_view KXDBMigrationTexts::usageScopeViews() {
    static constexpr std::string_view sql = R"sql(-- [US] view v_usage_scope L=P+M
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
)sql";
    return sql;
}

// Deleted, retired and merged machines stay out even with a 'show' override, because those tests
// are joined by AND. Otherwise 'hide' removes a machine, 'show' admits it, and without an override
// one sign of use is enough. The IS NULL test on the mode is needed, since NULL <> 'hide' is not
// true in SQL. The connected column only says that last_seen_ms is set, however old it is.
std::string_view KXDBMigrationTexts::visibleMachineView() {
    static constexpr std::string_view sql = R"sql(-- [ST] view v_visible_machine L=P+M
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
)sql";
    return sql;
}

// The caller's text must end in a SELECT of two columns that this UNION ALL can continue. A module
// id listed twice there would show up twice in the second view, as nothing removes duplicates. In
// the visible CASE the override comes first, so 'hide' beats always_visible and has_data.
std::string_view KXDBMigrationTexts::moduleVisibilityTail() {
    static constexpr std::string_view sql =
        R"sql(UNION ALL SELECT 'studio', EXISTS (SELECT 1 FROM conversation WHERE deleted_ms IS NULL)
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

// The caller appends the FROM that supplies these columns. 'show' makes an agent visible but not
// startable: with installed_any 0 and custom_configured 0 it yields visible 1 and startable 0.
std::string_view KXDBMigrationTexts::agentVisibilityColumns() {
    static constexpr std::string_view sql = R"sql(SELECT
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
)sql";
    return sql;
}

} // namespace zentrova::db
