// Visibility and usage: entity sightings, overrides, the module and setting registries, quota
// samples, usage source configuration, the seven views and the backfill of entity sightings.
// Shipped text: never edit it.

#include "db/Schema/KXDBMigrationTexts.hpp"

#include <string>

namespace zentrova::db {

// Builds the SQL of schema step 0002 as one string on the first call and hands out a view of it.
// Literal blocks alternate with four fragments from KXDBMigrationTexts; cleanup0004 joins in the
// same four and usageMerge0005 one of them, so changing a fragment by a single space alters
// several recorded checksums at once. The script adds columns and tables first, then views over
// them, and last fills entity_seen from rows the database already holds. The views build on each
// other: v_agent_visibility reads v_visible_machine, and v_module_has_data reads both.
std::string_view KXDBMigrationTexts::visibilityUsage0002() {
    // Built once; byte for byte the text the databases recorded the checksum of.
    static const std::string sql = std::string(R"sql(-- 0002_visibility_usage: additive only.

-- [NT] column notify_pref.file_alerts L=P+M
ALTER TABLE notify_pref ADD COLUMN file_alerts INTEGER NOT NULL DEFAULT 1 CHECK (file_alerts IN (0, 1));
-- [US] column usage_window.is_placeholder L=P+M
ALTER TABLE usage_window ADD COLUMN is_placeholder INTEGER NOT NULL DEFAULT 0 CHECK (is_placeholder IN (0, 1));
-- [US] column usage_window.usage_known L=P+M
ALTER TABLE usage_window ADD COLUMN usage_known INTEGER NOT NULL DEFAULT 1 CHECK (usage_known IN (0, 1));
-- [US] column usage_window.label_key L=P+M
ALTER TABLE usage_window ADD COLUMN label_key TEXT;
-- [US] column usage_agent_status.via L=P+M
ALTER TABLE usage_agent_status ADD COLUMN via TEXT;
-- [US] column usage_agent_status.daily_attribution L=P+M
ALTER TABLE usage_agent_status ADD COLUMN daily_attribution TEXT
    CHECK (daily_attribution IN ('exact', 'session_attributed'));

-- [ST] table entity_seen L=P+M
CREATE TABLE entity_seen (
    entity_type TEXT NOT NULL CHECK (entity_type IN ('agent', 'machine')),
    entity_id TEXT NOT NULL,
    first_seen_ms INTEGER NOT NULL,
    last_seen_ms INTEGER NOT NULL,
    seen_via TEXT NOT NULL CHECK (seen_via IN ('installed', 'conversation', 'usage', 'imported')),
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (entity_type, entity_id)
) WITHOUT ROWID;

-- [ST] table visibility_override L=P+M
CREATE TABLE visibility_override (
    entity_type TEXT NOT NULL CHECK (entity_type IN ('agent', 'machine', 'module', 'usage_agent')),
    entity_id TEXT NOT NULL,
    mode TEXT NOT NULL CHECK (mode IN ('show', 'hide')),
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    rev INTEGER NOT NULL DEFAULT 0,
    deleted_ms INTEGER,
    origin_device_id TEXT,
    PRIMARY KEY (entity_type, entity_id)
) WITHOUT ROWID;

-- [ST] table module_def L=P+M
CREATE TABLE module_def (
    module_id TEXT NOT NULL PRIMARY KEY,
    surfaces TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('page', 'section', 'entry')),
    always_visible INTEGER NOT NULL DEFAULT 0 CHECK (always_visible IN (0, 1)),
    sort_order INTEGER NOT NULL DEFAULT 100,
    deprecated_ms INTEGER,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1
) WITHOUT ROWID;

-- [ST] table setting_def L=P+M+C
CREATE TABLE setting_def (
    surface TEXT NOT NULL CHECK (surface IN ('phone', 'watch', 'mac', 'cli', 'shared')),
    key TEXT NOT NULL,
    scope TEXT NOT NULL CHECK (scope IN ('device', 'account')),
    value_type TEXT NOT NULL CHECK (value_type IN ('bool', 'int', 'real', 'string', 'enum', 'json')),
    default_json TEXT CHECK (default_json IS NULL OR json_valid(default_json)),
    enum_json TEXT CHECK (enum_json IS NULL OR json_valid(enum_json)),
    backed_by TEXT NOT NULL DEFAULT 'setting' CHECK (backed_by IN ('setting', 'table', 'derived', 'external')),
    backing_ref TEXT,
    legacy_key TEXT,
    group_key TEXT NOT NULL,
    ui_visible INTEGER NOT NULL DEFAULT 1 CHECK (ui_visible IN (0, 1)),
    requires_module TEXT,
    deprecated_ms INTEGER,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (surface, key)
) WITHOUT ROWID;

-- [US] table usage_window_sample L=P+M
CREATE TABLE usage_window_sample (
    machine_id TEXT NOT NULL,
    agent_id TEXT NOT NULL,
    window_id TEXT NOT NULL,
    observed_ms INTEGER NOT NULL,
    used_percent REAL NOT NULL CHECK (used_percent BETWEEN 0 AND 100),
    window_minutes INTEGER,
    resets_ms INTEGER,
    plan_type TEXT,
    source_kind TEXT,
    v INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (machine_id, agent_id, window_id, observed_ms)
) WITHOUT ROWID;
CREATE INDEX usage_window_sample_age ON usage_window_sample (observed_ms);

-- [US] table usage_agent_extra L=P+M
CREATE TABLE usage_agent_extra (
    machine_id TEXT NOT NULL,
    agent_id TEXT NOT NULL,
    credits_has INTEGER CHECK (credits_has IN (0, 1)),
    credits_unlimited INTEGER CHECK (credits_unlimited IN (0, 1)),
    credits_balance_micros INTEGER,
    credits_currency TEXT,
    credits_resets_ms INTEGER,
    extra_used_micros INTEGER CHECK (extra_used_micros >= 0),
    extra_limit_micros INTEGER CHECK (extra_limit_micros >= 0),
    extra_period TEXT,
    extra_resets_ms INTEGER,
    observed_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (machine_id, agent_id)
) WITHOUT ROWID;

-- [US] table usage_source_config L=M
CREATE TABLE usage_source_config (
    machine_id TEXT NOT NULL,
    agent_id TEXT NOT NULL,
    adapter TEXT NOT NULL CHECK (adapter IN ('builtin', 'custom_jsonl')),
    log_root TEXT,
    "glob" TEXT,
    format TEXT CHECK (format IN ('jsonl')),
    mapping_json TEXT CHECK (mapping_json IS NULL OR json_valid(mapping_json)),
    quota_file TEXT,
    last_error_code TEXT,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    deleted_ms INTEGER,
    PRIMARY KEY (machine_id, agent_id),
    CHECK (adapter <> 'custom_jsonl'
        OR (log_root IS NOT NULL AND "glob" IS NOT NULL AND format IS NOT NULL AND mapping_json IS NOT NULL))
) WITHOUT ROWID;

-- [US] table usage_fingerprint L=M
CREATE TABLE usage_fingerprint (
    machine_id TEXT NOT NULL,
    agent_id TEXT NOT NULL,
    hash TEXT NOT NULL,
    updated_ms INTEGER NOT NULL,
    PRIMARY KEY (machine_id, agent_id)
) WITHOUT ROWID;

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
    UNION SELECT 'custom:' || backend_id FROM custom_acp_backend WHERE deleted_ms IS NULL
),
fact AS (
    SELECT
        c.agent_id AS agent_id,
        (d.agent_id IS NOT NULL) AS in_catalog,
        COALESCE(d.enabled, 1) AS def_enabled,
        COALESCE(d.sort_order, 1000) AS sort_order,
        EXISTS (SELECT 1 FROM machine_agent ma JOIN v_visible_machine vm ON vm.machine_id = ma.machine_id
            WHERE ma.agent_id = c.agent_id AND ma.installed = 1) AS installed_any,
        EXISTS (SELECT 1 FROM custom_acp_backend b
            WHERE b.deleted_ms IS NULL AND 'custom:' || b.backend_id = c.agent_id) AS custom_configured,
        EXISTS (SELECT 1 FROM entity_seen s WHERE s.entity_type = 'agent' AND s.entity_id = c.agent_id)
            AS used_before,
        EXISTS (SELECT 1 FROM conversation cv WHERE cv.agent_id = c.agent_id AND cv.deleted_ms IS NULL)
            AS has_conversation,
        o.mode AS override_mode
    FROM candidate c
    LEFT JOIN agent_def d ON d.agent_id = c.agent_id
    LEFT JOIN visibility_override o
        ON o.entity_type = 'agent' AND o.entity_id = c.agent_id AND o.deleted_ms IS NULL
)
)sql") + std::string(KXDBMigrationTexts::agentVisibilityColumns()) +
                                   std::string(R"sql(FROM fact;

)sql") + std::string(KXDBMigrationTexts::usageScopeViews()) +
                                   std::string(R"sql(
-- [ST] view v_module_has_data L=P+M
CREATE VIEW v_module_has_data AS
SELECT 'machines' AS module_id, EXISTS (SELECT 1 FROM v_visible_machine) AS has_data
UNION ALL SELECT 'agents', EXISTS (SELECT 1 FROM v_agent_visibility WHERE visible = 1)
UNION ALL SELECT 'schedules', EXISTS (SELECT 1 FROM schedule WHERE deleted_ms IS NULL)
UNION ALL SELECT 'reminders',
    EXISTS (SELECT 1 FROM schedule WHERE deleted_ms IS NULL AND kind = 'reminder')
UNION ALL SELECT 'projects', EXISTS (SELECT 1 FROM project_machine WHERE deleted_ms IS NULL)
UNION ALL SELECT 'presets', EXISTS (SELECT 1 FROM task_preset WHERE deleted_ms IS NULL)
UNION ALL SELECT 'custom_acp', EXISTS (SELECT 1 FROM custom_acp_backend WHERE deleted_ms IS NULL)
UNION ALL SELECT 'skills', EXISTS (SELECT 1 FROM skill WHERE deleted_ms IS NULL)
UNION ALL SELECT 'inbox', EXISTS (SELECT 1 FROM inbox_item)
UNION ALL SELECT 'received_files', EXISTS (SELECT 1 FROM attachment
    WHERE direction = 'from_agent' AND state IN ('uploaded', 'downloaded'))
UNION ALL SELECT 'archive',
    EXISTS (SELECT 1 FROM conversation_state WHERE archived = 1 AND deleted_ms IS NULL)
UNION ALL SELECT 'trash',
    EXISTS (SELECT 1 FROM conversation WHERE trashed_ms IS NOT NULL AND deleted_ms IS NULL)
UNION ALL SELECT 'hidden',
    EXISTS (SELECT 1 FROM conversation_state WHERE hidden = 1 AND deleted_ms IS NULL)
    OR EXISTS (SELECT 1 FROM folder_rule WHERE kind = 'hide' AND active = 1 AND deleted_ms IS NULL)
UNION ALL SELECT 'tags', EXISTS (SELECT 1 FROM tag WHERE deleted_ms IS NULL)
UNION ALL SELECT 'quick_phrases', EXISTS (SELECT 1 FROM quick_phrase)
UNION ALL SELECT 'mute_rules',
    EXISTS (SELECT 1 FROM notify_rule WHERE mode = 'none' OR muted_until_ms IS NOT NULL)
UNION ALL SELECT 'approval_rules', EXISTS (SELECT 1 FROM approval_rule WHERE deleted_ms IS NULL)
UNION ALL SELECT 'diff_comments', EXISTS (SELECT 1 FROM diff_comment WHERE sent_local_id IS NULL)
)sql") + std::string(KXDBMigrationTexts::moduleVisibilityTail()) +
                                   std::string(R"sql(
-- [ST] view v_setting_effective L=P+M+C
CREATE VIEW v_setting_effective AS
SELECT
    d.surface AS surface,
    d.key AS key,
    d.scope AS scope,
    d.backed_by AS backed_by,
    CASE WHEN s.surface IS NOT NULL THEN s.value_json ELSE d.default_json END AS value_json,
    (s.surface IS NOT NULL) AS is_set
FROM setting_def d
LEFT JOIN setting s ON s.surface = d.surface AND s.key = d.key AND s.deleted_ms IS NULL
WHERE d.backed_by = 'setting' AND d.deprecated_ms IS NULL;

-- [ST] backfill entity_seen L=P+M: agents of conversations, installed agents, agents with usage,
-- machines of conversations; an id keeps the reason of the first pass that finds it.
INSERT OR IGNORE INTO entity_seen
    (entity_type, entity_id, first_seen_ms, last_seen_ms, seen_via, created_ms, updated_ms, v)
SELECT 'agent', agent_id, MIN(created_ms), MAX(last_activity_ms), 'conversation', MIN(created_ms),
    MAX(last_activity_ms), 1
FROM conversation GROUP BY agent_id;
INSERT OR IGNORE INTO entity_seen
    (entity_type, entity_id, first_seen_ms, last_seen_ms, seen_via, created_ms, updated_ms, v)
SELECT 'agent', agent_id, MIN(detected_ms), MAX(detected_ms), 'installed', MIN(detected_ms), MAX(detected_ms), 1
FROM machine_agent WHERE installed = 1 GROUP BY agent_id;
INSERT OR IGNORE INTO entity_seen
    (entity_type, entity_id, first_seen_ms, last_seen_ms, seen_via, created_ms, updated_ms, v)
SELECT 'agent', agent_id, MIN(observed_ms), MAX(observed_ms), 'usage', MIN(observed_ms), MAX(observed_ms), 1
FROM usage_agent_status WHERE status IN ('ok', 'partial') AND observed_ms IS NOT NULL GROUP BY agent_id;
INSERT OR IGNORE INTO entity_seen
    (entity_type, entity_id, first_seen_ms, last_seen_ms, seen_via, created_ms, updated_ms, v)
SELECT 'machine', machine_id, MIN(created_ms), MAX(last_activity_ms), 'conversation', MIN(created_ms),
    MAX(last_activity_ms), 1
FROM conversation GROUP BY machine_id;
)sql");
    // SQLite accepts ADD COLUMN with NOT NULL only when a non-null default is given, which is why
    // the three flag columns carry one: rows that already exist read file_alerts 1, is_placeholder
    // 0 and usage_known 1. The nullable columns start as NULL, and a CHECK fails only on a false
    // result, so NULL passes daily_attribution IN (...) just as it passes the checks on
    // credits_has and extra_used_micros. NULL therefore stays distinct from 0 in those columns. A
    // used_percent of 100.5 is rejected, not clamped, so writers must bring the value into 0 to
    // 100 first.
    return sql;
}

} // namespace zentrova::db
