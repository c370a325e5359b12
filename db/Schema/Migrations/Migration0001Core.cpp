// The first schema of the account database. Besides the live tables it creates the tables, columns
// and indexes that migrations 0004, 0005 and 0007 drop again. Shipped text: never edit it.

#include "db/Schema/KXDBMigrationTexts.hpp"

namespace zentrova::db {

std::string_view KXDBMigrationTexts::core0001() {
    // The raw string ends only at a closing parenthesis followed by the delimiter sql and a quote,
    // so the quotes and parentheses in the SQL need no escaping. What stands between the
    // delimiters belongs to the text, including the SQL comments, blank lines and the newline
    // after the last line. The text opens directly with its first SQL comment, with no newline
    // before it. A C++ comment placed inside would become part of the script and break it, which
    // is why the notes on the tables stand here.
    static constexpr std::string_view sql = R"sql(-- 0001_core: the first schema.

-- [PL] table tombstone L=P+M+C
CREATE TABLE tombstone (
    entity TEXT NOT NULL,
    id TEXT NOT NULL,
    deleted_ms INTEGER NOT NULL,
    expires_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (entity, id),
    CHECK (expires_ms > deleted_ms)
) WITHOUT ROWID;
CREATE INDEX tombstone_expiry ON tombstone (expires_ms);

-- [PL] table schema_migrations L=P+M+C
CREATE TABLE IF NOT EXISTS schema_migrations (
    version INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    applied_ms INTEGER NOT NULL,
    checksum TEXT NOT NULL
);

-- [CA] table agent_def L=P+M+C
CREATE TABLE agent_def (
    agent_id TEXT NOT NULL PRIMARY KEY,
    display_name TEXT NOT NULL,
    short_name TEXT,
    vendor TEXT,
    kind TEXT NOT NULL CHECK (kind IN ('builtin', 'acp', 'catalog', 'custom_acp')),
    logo_asset TEXT,
    aliases_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(aliases_json)),
    enabled INTEGER NOT NULL DEFAULT 1 CHECK (enabled IN (0, 1)),
    min_runtime TEXT,
    support_level TEXT NOT NULL DEFAULT 'full',
    capabilities_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(capabilities_json)),
    sort_order INTEGER NOT NULL DEFAULT 100,
    source TEXT NOT NULL DEFAULT 'builtin' CHECK (source IN ('builtin', 'ops_bundle')),
    updated_ms INTEGER NOT NULL
) WITHOUT ROWID;

-- [CA] table machine L=P+M+C
CREATE TABLE machine (
    machine_id TEXT NOT NULL PRIMARY KEY,
    host TEXT,
    nickname TEXT,
    platform TEXT,
    os_version TEXT,
    home_dir TEXT,
    daemon_version TEXT,
    app_version TEXT,
    color_index INTEGER CHECK (color_index BETWEEN 0 AND 15),
    monitor_only INTEGER NOT NULL DEFAULT 0 CHECK (monitor_only IN (0, 1)),
    confirmed_by_server INTEGER NOT NULL DEFAULT 0 CHECK (confirmed_by_server IN (0, 1)),
    last_seen_ms INTEGER,
    daemon_state_json TEXT CHECK (daemon_state_json IS NULL OR json_valid(daemon_state_json)),
    merged_into TEXT REFERENCES machine (machine_id),
    retired_ms INTEGER,
    v INTEGER NOT NULL DEFAULT 1,
    deleted_ms INTEGER,
    CHECK (merged_into IS NULL OR merged_into <> machine_id)
);

-- [CA] table machine_agent L=P+M+C
CREATE TABLE machine_agent (
    machine_id TEXT NOT NULL REFERENCES machine (machine_id) ON DELETE CASCADE,
    agent_id TEXT NOT NULL,
    installed INTEGER NOT NULL CHECK (installed IN (0, 1)),
    agent_version TEXT,
    readiness TEXT NOT NULL DEFAULT 'unknown' CHECK (readiness IN ('ready', 'needs_login', 'not_installed',
        'needs_update', 'needs_setup', 'check_failed', 'unsupported', 'unknown')),
    auth_state TEXT NOT NULL DEFAULT 'unknown' CHECK (auth_state IN ('logged_in', 'not_logged_in', 'unknown')),
    support_level TEXT CHECK (support_level IN ('builtin', 'acp', 'custom_acp', 'unknown')),
    capabilities_json TEXT CHECK (capabilities_json IS NULL OR json_valid(capabilities_json)),
    reasons_json TEXT CHECK (reasons_json IS NULL OR json_valid(reasons_json)),
    detected_ms INTEGER NOT NULL,
    ttl_ms INTEGER,
    PRIMARY KEY (machine_id, agent_id)
) WITHOUT ROWID;

-- [CA] table agent_default L=P+M+C
CREATE TABLE agent_default (
    scope TEXT NOT NULL,
    scope_id TEXT NOT NULL,
    agent_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    model TEXT,
    mode TEXT,
    effort TEXT,
    sandbox TEXT,
    approval_policy TEXT,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    created_ms INTEGER NOT NULL,
    rev INTEGER NOT NULL DEFAULT 0,
    deleted_ms INTEGER,
    origin_device_id TEXT,
    PRIMARY KEY (scope, scope_id, agent_id, kind)
) WITHOUT ROWID;

-- [CA] table agent_model L=P+M+C
CREATE TABLE agent_model (
    machine_id TEXT NOT NULL REFERENCES machine (machine_id) ON DELETE CASCADE,
    agent_id TEXT NOT NULL,
    model_id TEXT NOT NULL,
    name TEXT,
    description TEXT,
    efforts_json TEXT CHECK (efforts_json IS NULL OR json_valid(efforts_json)),
    is_default INTEGER NOT NULL DEFAULT 0 CHECK (is_default IN (0, 1)),
    observed_ms INTEGER NOT NULL,
    PRIMARY KEY (machine_id, agent_id, model_id)
) WITHOUT ROWID;

-- [CA] table custom_acp_backend L=P+M+C
CREATE TABLE custom_acp_backend (
    backend_id TEXT NOT NULL PRIMARY KEY,
    machine_id TEXT NOT NULL REFERENCES machine (machine_id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    command TEXT NOT NULL,
    resolved_command TEXT,
    args_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(args_json)),
    env_names_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(env_names_json)),
    model TEXT,
    mode TEXT,
    verified_ms INTEGER,
    capabilities_json TEXT CHECK (capabilities_json IS NULL OR json_valid(capabilities_json)),
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    deleted_ms INTEGER,
    rev INTEGER NOT NULL DEFAULT 0,
    origin_device_id TEXT
);

-- [CA] table machine_alias L=P+M+C
CREATE TABLE machine_alias (
    old_id TEXT NOT NULL PRIMARY KEY,
    machine_id TEXT NOT NULL REFERENCES machine (machine_id),
    reason TEXT,
    created_ms INTEGER NOT NULL
) WITHOUT ROWID;

-- [CA] table sandbox_profile L=P+M+C
CREATE TABLE sandbox_profile (
    machine_id TEXT NOT NULL PRIMARY KEY REFERENCES machine (machine_id) ON DELETE CASCADE,
    enabled INTEGER NOT NULL DEFAULT 0 CHECK (enabled IN (0, 1)),
    workspace_root TEXT,
    session_isolation TEXT,
    custom_write_paths_json TEXT CHECK (custom_write_paths_json IS NULL OR json_valid(custom_write_paths_json)),
    deny_read_paths_json TEXT CHECK (deny_read_paths_json IS NULL OR json_valid(deny_read_paths_json)),
    extra_write_paths_json TEXT CHECK (extra_write_paths_json IS NULL OR json_valid(extra_write_paths_json)),
    deny_write_paths_json TEXT CHECK (deny_write_paths_json IS NULL OR json_valid(deny_write_paths_json)),
    network_mode TEXT,
    allowed_domains_json TEXT CHECK (allowed_domains_json IS NULL OR json_valid(allowed_domains_json)),
    denied_domains_json TEXT CHECK (denied_domains_json IS NULL OR json_valid(denied_domains_json)),
    allow_local_binding INTEGER CHECK (allow_local_binding IN (0, 1)),
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    created_ms INTEGER NOT NULL,
    rev INTEGER NOT NULL DEFAULT 0,
    deleted_ms INTEGER,
    origin_device_id TEXT
);

-- [CA] table skill L=P+M+C
CREATE TABLE skill (
    skill_id TEXT NOT NULL PRIMARY KEY,
    machine_id TEXT NOT NULL REFERENCES machine (machine_id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    active_hash TEXT,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    deleted_ms INTEGER,
    rev INTEGER NOT NULL DEFAULT 0,
    origin_device_id TEXT
);

-- [CA] table skill_agent L=P+M+C
CREATE TABLE skill_agent (
    skill_id TEXT NOT NULL REFERENCES skill (skill_id) ON DELETE CASCADE,
    agent_id TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1 CHECK (enabled IN (0, 1)),
    PRIMARY KEY (skill_id, agent_id)
) WITHOUT ROWID;

-- [CA] table skill_version L=P+M+C
CREATE TABLE skill_version (
    skill_id TEXT NOT NULL REFERENCES skill (skill_id) ON DELETE CASCADE,
    hash TEXT NOT NULL,
    kind TEXT,
    name TEXT,
    description TEXT,
    declared_version TEXT,
    file_count INTEGER,
    total_bytes INTEGER,
    source_path TEXT,
    source_machine_id TEXT,
    imported_ms INTEGER NOT NULL,
    PRIMARY KEY (skill_id, hash)
) WITHOUT ROWID;

-- [CA] table task_preset L=P+M+C
CREATE TABLE task_preset (
    preset_id TEXT NOT NULL PRIMARY KEY,
    machine_id TEXT NOT NULL REFERENCES machine (machine_id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    agent_id TEXT NOT NULL,
    project_path TEXT,
    model TEXT,
    mode TEXT,
    effort TEXT,
    sandbox TEXT,
    approval_policy TEXT,
    prompt_template TEXT,
    env_allowlist_json TEXT CHECK (env_allowlist_json IS NULL OR json_valid(env_allowlist_json)),
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    deleted_ms INTEGER,
    rev INTEGER NOT NULL DEFAULT 0,
    origin_device_id TEXT
);

-- [PR] table project L=P+M+C
CREATE TABLE project (
    project_id TEXT NOT NULL PRIMARY KEY,
    root_norm TEXT NOT NULL,
    name TEXT,
    v INTEGER NOT NULL DEFAULT 1,
    deleted_ms INTEGER,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    rev INTEGER NOT NULL DEFAULT 0,
    origin_device_id TEXT
);

-- [PR] table folder_rule L=P+M+C
CREATE TABLE folder_rule (
    kind TEXT NOT NULL,
    machine_id TEXT NOT NULL,
    path_norm TEXT NOT NULL,
    active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
    at_ms INTEGER,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    rev INTEGER NOT NULL DEFAULT 0,
    deleted_ms INTEGER,
    origin_device_id TEXT,
    PRIMARY KEY (kind, machine_id, path_norm)
) WITHOUT ROWID;

-- [PR] table project_machine L=P+M+C
CREATE TABLE project_machine (
    project_id TEXT NOT NULL REFERENCES project (project_id) ON DELETE CASCADE,
    machine_id TEXT NOT NULL REFERENCES machine (machine_id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    git_remote_hash TEXT,
    default_branch TEXT,
    last_used_ms INTEGER,
    last_selected_ms INTEGER,
    session_count INTEGER NOT NULL DEFAULT 0,
    workspace_kind TEXT,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    rev INTEGER NOT NULL DEFAULT 0,
    deleted_ms INTEGER,
    origin_device_id TEXT,
    PRIMARY KEY (project_id, machine_id, path)
) WITHOUT ROWID;

-- [CV] table conversation L=P+M+C
CREATE TABLE conversation (
    conversation_id TEXT NOT NULL PRIMARY KEY,
    kind TEXT NOT NULL DEFAULT 'normal' CHECK (kind IN ('normal', 'side_chat', 'scheduled', 'team_task')),
    machine_id TEXT NOT NULL REFERENCES machine (machine_id),
    agent_id TEXT NOT NULL,
    agent_snapshot_json TEXT CHECK (agent_snapshot_json IS NULL OR json_valid(agent_snapshot_json)),
    cwd TEXT,
    git_branch TEXT,
    native_id TEXT,
    primary_session_id TEXT,
    started_by TEXT CHECK (started_by IN ('terminal', 'phone', 'mac', 'daemon', 'schedule', 'team')),
    origin_device_id TEXT,
    title_user TEXT,
    title_native TEXT,
    title_summary TEXT,
    title_prompt TEXT,
    title_source TEXT CHECK (title_source IN ('user', 'native', 'summary', 'prompt', 'fallback')),
    lifecycle TEXT NOT NULL DEFAULT 'live'
        CHECK (lifecycle IN ('live', 'ended', 'archive_requested', 'archived', 'tombstone')),
    last_turn_id TEXT,
    last_turn_outcome TEXT CHECK (last_turn_outcome IN ('completed', 'failed', 'interrupted', 'running')),
    last_turn_ms INTEGER,
    forked_from TEXT REFERENCES conversation (conversation_id),
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    last_activity_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    deleted_ms INTEGER,
    composer_modes_json TEXT CHECK (composer_modes_json IS NULL OR json_valid(composer_modes_json)),
    trashed_ms INTEGER,
    purge_after_ms INTEGER,
    rev INTEGER NOT NULL DEFAULT 0,
    project_id TEXT REFERENCES project (project_id),
    CHECK ((lifecycle = 'tombstone') = (deleted_ms IS NOT NULL)),
    CHECK (forked_from IS NULL OR forked_from <> conversation_id),
    CHECK ((trashed_ms IS NULL) = (purge_after_ms IS NULL))
);
CREATE INDEX conversation_activity ON conversation (last_activity_ms DESC) WHERE deleted_ms IS NULL;
CREATE INDEX conversation_machine ON conversation (machine_id, last_activity_ms DESC);
CREATE INDEX conversation_agent ON conversation (agent_id);
CREATE INDEX conversation_trash_due ON conversation (purge_after_ms) WHERE trashed_ms IS NOT NULL;
CREATE INDEX conversation_project ON conversation (project_id) WHERE project_id IS NOT NULL;

-- [CV] table session L=P+M+C
CREATE TABLE session (
    session_id TEXT NOT NULL PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES conversation (conversation_id),
    tag TEXT NOT NULL,
    container_role TEXT CHECK (container_role IN ('wrapper', 'mirror_mac', 'mirror_daemon', 'adopted',
        'phone_remote')),
    active INTEGER NOT NULL CHECK (active IN (0, 1)),
    seq_cursor INTEGER NOT NULL DEFAULT 0,
    seq_server INTEGER,
    metadata_version INTEGER NOT NULL DEFAULT 0,
    agent_state_version INTEGER NOT NULL DEFAULT 0,
    key_scheme TEXT CHECK (key_scheme IN ('legacy', 'box', 'derived-v1', 'tombstone')),
    host_pid INTEGER,
    started_by TEXT CHECK (started_by IN ('daemon', 'terminal')),
    last_alive_ms INTEGER,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    deleted_ms INTEGER,
    metadata_json TEXT CHECK (metadata_json IS NULL OR json_valid(metadata_json)),
    agent_state_json TEXT CHECK (agent_state_json IS NULL OR json_valid(agent_state_json))
);
CREATE UNIQUE INDEX session_tag_uq ON session (tag) WHERE deleted_ms IS NULL;
CREATE INDEX session_conversation ON session (conversation_id);

-- [CV] table approval_rule L=P+M+C
CREATE TABLE approval_rule (
    rule_id TEXT NOT NULL PRIMARY KEY,
    scope TEXT NOT NULL DEFAULT 'conversation' CHECK (scope IN ('conversation', 'machine_agent')),
    conversation_id TEXT REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    machine_id TEXT,
    agent_id TEXT,
    tool TEXT NOT NULL,
    match_kind TEXT NOT NULL CHECK (match_kind IN ('tool', 'command_prefix', 'path_prefix', 'tool_and_path')),
    match_value TEXT,
    risk_cap TEXT NOT NULL DEFAULT 'caution' CHECK (risk_cap IN ('low', 'caution')),
    source_approval_id TEXT,
    expires_ms INTEGER,
    last_used_ms INTEGER,
    used_count INTEGER NOT NULL DEFAULT 0 CHECK (used_count >= 0),
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    rev INTEGER NOT NULL DEFAULT 0,
    deleted_ms INTEGER,
    origin_device_id TEXT,
    CHECK ((scope = 'conversation') = (conversation_id IS NOT NULL)),
    CHECK (scope = 'conversation' OR (machine_id IS NOT NULL AND agent_id IS NOT NULL)),
    CHECK ((match_kind = 'tool') = (match_value IS NULL))
);
CREATE INDEX approval_rule_conv ON approval_rule (conversation_id) WHERE deleted_ms IS NULL;
CREATE INDEX approval_rule_agent ON approval_rule (machine_id, agent_id)
    WHERE scope = 'machine_agent' AND deleted_ms IS NULL;

-- [CV] table approval L=P+M+C
CREATE TABLE approval (
    approval_id TEXT NOT NULL PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    session_id TEXT REFERENCES session (session_id),
    kind TEXT NOT NULL,
    tool TEXT,
    risk TEXT CHECK (risk IN ('low', 'caution', 'danger')),
    summary_enc BLOB,
    requested_ms INTEGER NOT NULL,
    decided_ms INTEGER,
    expires_ms INTEGER,
    status TEXT NOT NULL,
    decision_source TEXT,
    decided_by_device_id TEXT,
    v INTEGER NOT NULL DEFAULT 1,
    matched_rule_id TEXT
);

-- [CV] table turn L=P+M+C
CREATE TABLE turn (
    turn_id TEXT NOT NULL PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    started_ms INTEGER NOT NULL,
    ended_ms INTEGER,
    outcome TEXT NOT NULL CHECK (outcome IN ('running', 'completed', 'failed', 'interrupted')),
    "trigger" TEXT CHECK ("trigger" IN ('user', 'schedule', 'agent', 'system')),
    v INTEGER NOT NULL DEFAULT 1
);

-- [CV] table message L=P+M+C
CREATE TABLE message (
    message_id TEXT NOT NULL PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    session_id TEXT REFERENCES session (session_id),
    seq INTEGER,
    role TEXT NOT NULL CHECK (role IN ('user', 'agent', 'system', 'tool')),
    kind TEXT NOT NULL,
    origin TEXT CHECK (origin IN ('agent', 'phone', 'watch', 'mac', 'terminal', 'schedule', 'team', 'system')),
    created_ms INTEGER NOT NULL,
    native_record_id TEXT,
    origin_local_id TEXT,
    body_enc BLOB,
    body_format TEXT CHECK (body_format IN ('kx-box-v1', 'aes-gcm-v1', 'plain')),
    size_bytes INTEGER,
    source_ref TEXT,
    v INTEGER NOT NULL DEFAULT 1,
    turn_id TEXT REFERENCES turn (turn_id),
    UNIQUE (conversation_id, native_record_id),
    CHECK (body_enc IS NOT NULL OR source_ref IS NOT NULL OR kind = 'event')
);
CREATE INDEX message_conv_time ON message (conversation_id, created_ms);
CREATE INDEX message_session_seq ON message (session_id, seq) WHERE session_id IS NOT NULL;
CREATE INDEX message_origin_local ON message (origin_local_id) WHERE origin_local_id IS NOT NULL;

-- [CV] table attachment L=P+M+C
CREATE TABLE attachment (
    attachment_id TEXT NOT NULL PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    message_id TEXT REFERENCES message (message_id),
    session_id TEXT REFERENCES session (session_id),
    direction TEXT NOT NULL CHECK (direction IN ('to_agent', 'from_agent')),
    kind TEXT CHECK (kind IN ('image', 'pdf', 'text', 'archive', 'other')),
    name TEXT,
    mime TEXT,
    size INTEGER,
    sha256 TEXT,
    thumbhash TEXT,
    blob_id TEXT,
    state TEXT NOT NULL CHECK (state IN ('uploading', 'uploaded', 'downloaded', 'expired', 'failed')),
    local_path TEXT,
    expires_ms INTEGER,
    v INTEGER NOT NULL DEFAULT 1
);

-- [CV] table conversation_link L=P+M+C
CREATE TABLE conversation_link (
    from_conversation_id TEXT NOT NULL REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    to_conversation_id TEXT NOT NULL REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('continuation', 'takeover', 'side_chat')),
    created_ms INTEGER NOT NULL,
    PRIMARY KEY (from_conversation_id, to_conversation_id, kind)
) WITHOUT ROWID;

-- [CV] table tag L=P+M+C
CREATE TABLE tag (
    tag_id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    color TEXT,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    deleted_ms INTEGER,
    v INTEGER NOT NULL DEFAULT 1,
    rev INTEGER NOT NULL DEFAULT 0,
    origin_device_id TEXT
);

-- [CV] table conversation_tag L=P+M+C
CREATE TABLE conversation_tag (
    conversation_id TEXT NOT NULL REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    tag_id TEXT NOT NULL REFERENCES tag (tag_id) ON DELETE CASCADE,
    added_ms INTEGER NOT NULL,
    PRIMARY KEY (conversation_id, tag_id)
) WITHOUT ROWID;

-- [CV] table diff_comment L=P+M
CREATE TABLE diff_comment (
    comment_id TEXT NOT NULL PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    machine_id TEXT,
    workspace_root TEXT,
    file_path TEXT NOT NULL,
    line_start INTEGER,
    line_end INTEGER,
    text TEXT NOT NULL,
    selected INTEGER NOT NULL DEFAULT 1 CHECK (selected IN (0, 1)),
    sent_local_id TEXT,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1
);

-- [CV] table session_queue L=P+M+C
CREATE TABLE session_queue (
    conversation_id TEXT NOT NULL PRIMARY KEY REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    session_id TEXT,
    paused INTEGER NOT NULL DEFAULT 0 CHECK (paused IN (0, 1)),
    paused_reason TEXT CHECK (paused_reason IN ('error', 'needs-approval')),
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1
);

-- [CV] table session_queue_item L=P+M+C
CREATE TABLE session_queue_item (
    item_id TEXT NOT NULL PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES session_queue (conversation_id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    text TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1
);

-- [CV] table step L=P+M+C
CREATE TABLE step (
    step_id TEXT NOT NULL PRIMARY KEY,
    turn_id TEXT NOT NULL REFERENCES turn (turn_id) ON DELETE CASCADE,
    conversation_id TEXT NOT NULL REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    message_id TEXT REFERENCES message (message_id),
    tool TEXT,
    tool_use_id TEXT,
    risk TEXT CHECK (risk IN ('low', 'caution', 'danger')),
    state TEXT NOT NULL CHECK (state IN ('pending', 'running', 'done', 'failed')),
    failed_reason TEXT CHECK (failed_reason IN ('error', 'no_result', 'denied', 'interrupted')),
    started_ms INTEGER,
    ended_ms INTEGER,
    v INTEGER NOT NULL DEFAULT 1
);

-- [CV] table subagent_run L=P+M+C
CREATE TABLE subagent_run (
    subagent_id TEXT NOT NULL PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    parent_step_id TEXT REFERENCES step (step_id),
    parent_tool_use_id TEXT,
    provider TEXT NOT NULL DEFAULT 'generic' CHECK (provider IN ('claude', 'codex', 'acp', 'generic')),
    agent_type TEXT,
    model TEXT,
    description TEXT,
    status TEXT NOT NULL CHECK (status IN ('running', 'done', 'failed', 'stopped', 'unknown')),
    tool_count INTEGER NOT NULL DEFAULT 0,
    last_step TEXT,
    recent_steps_json TEXT CHECK (recent_steps_json IS NULL OR json_valid(recent_steps_json)),
    result_summary TEXT,
    background INTEGER NOT NULL DEFAULT 0 CHECK (background IN (0, 1)),
    started_ms INTEGER,
    ended_ms INTEGER,
    v INTEGER NOT NULL DEFAULT 1
);

-- [CV] table conversation_alias L=P+M+C
CREATE TABLE conversation_alias (
    kind TEXT NOT NULL CHECK (kind IN ('session', 'tag', 'native', 'lineage', 'legacy_machine')),
    value TEXT NOT NULL,
    conversation_id TEXT NOT NULL REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    source TEXT NOT NULL CHECK (source IN ('wrapper', 'daemon_mirror', 'mac_mirror', 'phone', 'server', 'backfill')),
    created_ms INTEGER NOT NULL,
    PRIMARY KEY (kind, value)
) WITHOUT ROWID;
CREATE INDEX conversation_alias_conv ON conversation_alias (conversation_id);

-- [CV] table conversation_detail_cache L=P+M
CREATE TABLE conversation_detail_cache (
    conversation_id TEXT NOT NULL PRIMARY KEY REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    state TEXT NOT NULL DEFAULT 'none' CHECK (state IN ('none', 'loading', 'partial', 'full')),
    loaded_from_seq INTEGER,
    loaded_to_seq INTEGER,
    message_count INTEGER NOT NULL DEFAULT 0 CHECK (message_count >= 0),
    bytes INTEGER NOT NULL DEFAULT 0 CHECK (bytes >= 0),
    last_opened_ms INTEGER,
    fetched_ms INTEGER,
    evict_after_ms INTEGER,
    CHECK (state = 'none' OR fetched_ms IS NOT NULL OR state = 'loading')
);
CREATE INDEX conversation_detail_cache_lru ON conversation_detail_cache (last_opened_ms)
    WHERE state IN ('partial', 'full');

-- [CV] table conversation_fts L=P+M
CREATE VIRTUAL TABLE conversation_fts USING fts5(
    title, preview, project,
    content = '', contentless_delete = 1, tokenize = 'unicode61 remove_diacritics 2'
);

-- [CV] table conversation_preview L=P+M
CREATE TABLE conversation_preview (
    conversation_id TEXT NOT NULL PRIMARY KEY REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    first_user_text TEXT,
    last_agent_text TEXT,
    updated_ms INTEGER NOT NULL
);
CREATE INDEX conversation_preview_lru ON conversation_preview (updated_ms);

-- [CV] table conversation_state L=P+M
CREATE TABLE conversation_state (
    conversation_id TEXT NOT NULL PRIMARY KEY REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    pinned INTEGER NOT NULL DEFAULT 0 CHECK (pinned IN (0, 1)),
    pinned_at_ms INTEGER,
    archived INTEGER NOT NULL DEFAULT 0 CHECK (archived IN (0, 1)),
    archived_at_ms INTEGER,
    hidden INTEGER NOT NULL DEFAULT 0 CHECK (hidden IN (0, 1)),
    hidden_at_ms INTEGER,
    purged INTEGER NOT NULL DEFAULT 0 CHECK (purged IN (0, 1)),
    purged_at_ms INTEGER,
    studio_hidden INTEGER NOT NULL DEFAULT 0 CHECK (studio_hidden IN (0, 1)),
    unread INTEGER NOT NULL DEFAULT 0 CHECK (unread IN (0, 1)),
    read_through_ms INTEGER,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    archive_reason TEXT CHECK (archive_reason IN ('user', 'auto')),
    created_ms INTEGER NOT NULL,
    rev INTEGER NOT NULL DEFAULT 0,
    deleted_ms INTEGER,
    origin_device_id TEXT,
    CHECK ((archived = 1) = (archive_reason IS NOT NULL))
);
CREATE INDEX conversation_state_pinned ON conversation_state (pinned_at_ms DESC) WHERE pinned = 1;
CREATE INDEX conversation_state_archived ON conversation_state (archived_at_ms DESC) WHERE archived = 1;

-- [CV] table draft L=P+M+C
CREATE TABLE draft (
    draft_id TEXT NOT NULL PRIMARY KEY,
    scope TEXT NOT NULL CHECK (scope IN ('conversation', 'new_task', 'terminal')),
    conversation_id TEXT REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    text TEXT NOT NULL DEFAULT '',
    fields_json TEXT CHECK (fields_json IS NULL OR json_valid(fields_json)),
    attachments_json TEXT CHECK (attachments_json IS NULL OR json_valid(attachments_json)),
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    created_ms INTEGER NOT NULL,
    rev INTEGER NOT NULL DEFAULT 0,
    deleted_ms INTEGER,
    origin_device_id TEXT,
    CHECK ((scope = 'new_task') = (conversation_id IS NULL))
);
CREATE UNIQUE INDEX draft_conv_scope_uq ON draft (conversation_id, scope) WHERE conversation_id IS NOT NULL;
CREATE UNIQUE INDEX draft_new_task_uq ON draft (scope) WHERE scope = 'new_task';

-- [CV] table message_fts L=P+M
CREATE VIRTUAL TABLE message_fts USING fts5(
    text,
    content = '', contentless_delete = 1, tokenize = 'unicode61 remove_diacritics 2'
);

-- [CV] table read_position L=P+M
CREATE TABLE read_position (
    conversation_id TEXT NOT NULL PRIMARY KEY REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    last_read_message_id TEXT,
    last_read_created_ms INTEGER NOT NULL,
    last_read_seq INTEGER,
    anchor_offset REAL,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1
);

-- [ID] table account_local L=P
CREATE TABLE account_local (
    singleton INTEGER NOT NULL DEFAULT 1 UNIQUE CHECK (singleton = 1),
    account_id TEXT NOT NULL PRIMARY KEY,
    public_id TEXT,
    email_masked TEXT,
    apple_linked INTEGER NOT NULL DEFAULT 0 CHECK (apple_linked IN (0, 1)),
    apple_prompt_handled INTEGER NOT NULL DEFAULT 0 CHECK (apple_prompt_handled IN (0, 1)),
    onboarding_completed_ms INTEGER,
    pairing_completed_ms INTEGER,
    backup_key_revealed_ms INTEGER,
    server_change_notice TEXT,
    signed_in_ms INTEGER,
    v INTEGER NOT NULL DEFAULT 1,
    updated_ms INTEGER NOT NULL
);

-- [ID] table consent_local L=P
CREATE TABLE consent_local (
    doc_kind TEXT NOT NULL,
    doc_version TEXT NOT NULL,
    decision TEXT NOT NULL,
    decided_ms INTEGER NOT NULL,
    synced_ms INTEGER,
    v INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (doc_kind, doc_version, decided_ms)
) WITHOUT ROWID;

-- [ID] table device_local L=P+M+C
CREATE TABLE device_local (
    singleton INTEGER NOT NULL DEFAULT 1 UNIQUE CHECK (singleton = 1),
    device_id TEXT NOT NULL PRIMARY KEY,
    kind TEXT NOT NULL,
    name TEXT,
    parent_device_id TEXT,
    registered_ms INTEGER,
    created_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    updated_ms INTEGER NOT NULL
);

-- [NT] table inbox_item L=P+M
CREATE TABLE inbox_item (
    item_id TEXT NOT NULL PRIMARY KEY,
    source TEXT NOT NULL,
    kind TEXT NOT NULL,
    level TEXT,
    agent_id TEXT,
    machine_id TEXT,
    conversation_id TEXT REFERENCES conversation (conversation_id) ON DELETE SET NULL,
    title TEXT,
    body TEXT,
    attachments_json TEXT CHECK (attachments_json IS NULL OR json_valid(attachments_json)),
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1
);

-- [NT] table inbox_state L=P+M
CREATE TABLE inbox_state (
    item_id TEXT NOT NULL PRIMARY KEY,
    read_ms INTEGER,
    deleted INTEGER NOT NULL DEFAULT 0 CHECK (deleted IN (0, 1)),
    updated_ms INTEGER NOT NULL,
    created_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    rev INTEGER NOT NULL DEFAULT 0,
    deleted_ms INTEGER,
    origin_device_id TEXT
) WITHOUT ROWID;

-- [NT] table notification_seen L=P+M+C
CREATE TABLE notification_seen (
    notification_key TEXT NOT NULL PRIMARY KEY,
    delivered_ms INTEGER NOT NULL,
    expires_ms INTEGER NOT NULL,
    CHECK (expires_ms > delivered_ms)
) WITHOUT ROWID;
CREATE INDEX notification_seen_exp ON notification_seen (expires_ms);

-- [NT] table notify_pref L=P+M
CREATE TABLE notify_pref (
    singleton INTEGER NOT NULL DEFAULT 1 UNIQUE CHECK (singleton = 1),
    approval_alerts INTEGER NOT NULL DEFAULT 1,
    completion_alerts INTEGER NOT NULL DEFAULT 1,
    error_alerts INTEGER NOT NULL DEFAULT 1,
    offline_alerts INTEGER NOT NULL DEFAULT 1,
    quiet_hours_enabled INTEGER NOT NULL DEFAULT 0,
    quiet_hours_tz TEXT NOT NULL DEFAULT 'UTC',
    quiet_hours_start_hour INTEGER NOT NULL DEFAULT 22,
    quiet_hours_end_hour INTEGER NOT NULL DEFAULT 7,
    quiet_hours_approval_exception INTEGER NOT NULL DEFAULT 1,
    marketing_enabled INTEGER NOT NULL DEFAULT 0,
    rev INTEGER NOT NULL DEFAULT 0,
    dirty INTEGER NOT NULL DEFAULT 0 CHECK (dirty IN (0, 1)),
    updated_ms INTEGER NOT NULL,
    subagent_done_alerts INTEGER NOT NULL DEFAULT 0 CHECK (subagent_done_alerts IN (0, 1)),
    idle_alerts INTEGER NOT NULL DEFAULT 0 CHECK (idle_alerts IN (0, 1)),
    idle_alert_minutes INTEGER NOT NULL DEFAULT 30 CHECK (idle_alert_minutes BETWEEN 5 AND 1440)
);

-- [NT] table notify_rule L=P+M
CREATE TABLE notify_rule (
    scope TEXT NOT NULL CHECK (scope IN ('machine', 'agent', 'conversation')),
    machine_id TEXT NOT NULL DEFAULT '',
    agent_id TEXT NOT NULL DEFAULT '',
    conversation_id TEXT NOT NULL DEFAULT '',
    mode TEXT NOT NULL CHECK (mode IN ('all', 'approvalOnly', 'none')),
    dirty INTEGER NOT NULL DEFAULT 0 CHECK (dirty IN (0, 1)),
    updated_ms INTEGER NOT NULL,
    muted_until_ms INTEGER,
    PRIMARY KEY (scope, machine_id, agent_id, conversation_id)
) WITHOUT ROWID;

-- [NT] table push_token_record L=P
CREATE TABLE push_token_record (
    server_url TEXT NOT NULL,
    account_id TEXT NOT NULL,
    token TEXT NOT NULL,
    phase TEXT NOT NULL,
    last_error TEXT,
    updated_ms INTEGER NOT NULL,
    PRIMARY KEY (server_url, account_id, token)
) WITHOUT ROWID;

-- [SC] table schedule L=P+M+C
CREATE TABLE schedule (
    schedule_id TEXT NOT NULL PRIMARY KEY,
    machine_id TEXT NOT NULL REFERENCES machine (machine_id),
    kind TEXT NOT NULL,
    agent_id TEXT,
    project_path TEXT,
    workspace_path TEXT,
    prompt TEXT,
    rule_type TEXT NOT NULL,
    hour INTEGER,
    minute INTEGER,
    days_mask INTEGER,
    every_minutes INTEGER,
    once_at_ms INTEGER,
    tz TEXT,
    enabled INTEGER NOT NULL DEFAULT 1 CHECK (enabled IN (0, 1)),
    last_run_ms INTEGER,
    next_run_ms INTEGER,
    created_by_session_id TEXT,
    created_by_agent TEXT,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    deleted_ms INTEGER,
    rev INTEGER NOT NULL DEFAULT 0,
    origin_device_id TEXT
);

-- [SC] table schedule_run L=P+M+C
CREATE TABLE schedule_run (
    run_id TEXT NOT NULL PRIMARY KEY,
    schedule_id TEXT NOT NULL REFERENCES schedule (schedule_id) ON DELETE CASCADE,
    due_ms INTEGER NOT NULL,
    started_ms INTEGER,
    ended_ms INTEGER,
    status TEXT NOT NULL,
    reason TEXT,
    error_code TEXT,
    error_detail TEXT,
    conversation_id TEXT REFERENCES conversation (conversation_id) ON DELETE SET NULL,
    summary TEXT,
    v INTEGER NOT NULL DEFAULT 1
);

-- [SC] table reminder_local L=P
CREATE TABLE reminder_local (
    machine_id TEXT NOT NULL,
    schedule_id TEXT NOT NULL,
    fire_ms INTEGER NOT NULL,
    title TEXT,
    body TEXT,
    scheduled_local INTEGER NOT NULL DEFAULT 0 CHECK (scheduled_local IN (0, 1)),
    handled_ms INTEGER,
    PRIMARY KEY (machine_id, schedule_id, fire_ms)
) WITHOUT ROWID;

-- [ST] table setting L=P+M+C
CREATE TABLE setting (
    surface TEXT NOT NULL CHECK (surface IN ('phone', 'watch', 'mac', 'cli', 'shared')),
    key TEXT NOT NULL,
    scope TEXT NOT NULL CHECK (scope IN ('device', 'account')),
    value_json TEXT NOT NULL CHECK (json_valid(value_json)),
    v INTEGER NOT NULL DEFAULT 1,
    updated_ms INTEGER NOT NULL,
    synced_ms INTEGER,
    created_ms INTEGER NOT NULL,
    rev INTEGER NOT NULL DEFAULT 0,
    deleted_ms INTEGER,
    origin_device_id TEXT,
    PRIMARY KEY (surface, key)
) WITHOUT ROWID;
CREATE INDEX setting_dirty ON setting (scope) WHERE scope = 'account' AND synced_ms IS NULL;

-- [ST] table home_widget L=P
CREATE TABLE home_widget (
    variant TEXT NOT NULL,
    kind TEXT NOT NULL,
    size TEXT,
    position INTEGER NOT NULL DEFAULT 0,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    rev INTEGER NOT NULL DEFAULT 0,
    deleted_ms INTEGER,
    origin_device_id TEXT,
    PRIMARY KEY (variant, kind)
) WITHOUT ROWID;

-- [ST] table quick_phrase L=P+M
CREATE TABLE quick_phrase (
    phrase_id TEXT NOT NULL PRIMARY KEY,
    text TEXT NOT NULL,
    agent_ids_json TEXT CHECK (agent_ids_json IS NULL OR json_valid(agent_ids_json)),
    position INTEGER NOT NULL DEFAULT 0,
    seeded INTEGER NOT NULL DEFAULT 0 CHECK (seeded IN (0, 1)),
    updated_ms INTEGER NOT NULL,
    created_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1
);

-- [SY] table kv_doc L=P+M+C
CREATE TABLE kv_doc (
    key TEXT NOT NULL PRIMARY KEY,
    kv_version INTEGER NOT NULL DEFAULT -1,
    value_json TEXT CHECK (value_json IS NULL OR json_valid(value_json)),
    dirty INTEGER NOT NULL DEFAULT 0 CHECK (dirty IN (0, 1)),
    fetched_ms INTEGER,
    updated_ms INTEGER NOT NULL
) WITHOUT ROWID;

-- [SY] table sync_cursor L=P+M+C
CREATE TABLE sync_cursor (
    scope TEXT NOT NULL,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (scope, key)
) WITHOUT ROWID;

-- [SY] table mirror_cursor L=M+C
CREATE TABLE mirror_cursor (
    native_key TEXT NOT NULL PRIMARY KEY,
    writer TEXT NOT NULL,
    conversation_id TEXT REFERENCES conversation (conversation_id) ON DELETE SET NULL,
    pelto_session_id TEXT,
    byte_offset INTEGER NOT NULL DEFAULT 0,
    next_line INTEGER NOT NULL DEFAULT 0,
    path TEXT,
    first_uuid TEXT,
    managed INTEGER NOT NULL DEFAULT 0 CHECK (managed IN (0, 1)),
    ended INTEGER NOT NULL DEFAULT 0 CHECK (ended IN (0, 1)),
    quiet INTEGER NOT NULL DEFAULT 0 CHECK (quiet IN (0, 1)),
    cursor_json TEXT CHECK (cursor_json IS NULL OR json_valid(cursor_json)),
    rev INTEGER NOT NULL DEFAULT 0,
    saved_ms INTEGER NOT NULL
) WITHOUT ROWID;

-- [SY] table outbox L=P+W
CREATE TABLE outbox (
    local_id TEXT NOT NULL PRIMARY KEY,
    kind TEXT NOT NULL,
    conversation_id TEXT REFERENCES conversation (conversation_id) ON DELETE CASCADE,
    session_id TEXT,
    payload_enc BLOB,
    plaintext TEXT,
    meta_json TEXT CHECK (meta_json IS NULL OR json_valid(meta_json)),
    state TEXT NOT NULL,
    attempt INTEGER NOT NULL DEFAULT 0,
    permanent_failure INTEGER NOT NULL DEFAULT 0 CHECK (permanent_failure IN (0, 1)),
    resent INTEGER NOT NULL DEFAULT 0 CHECK (resent IN (0, 1)),
    is_attachment INTEGER NOT NULL DEFAULT 0 CHECK (is_attachment IN (0, 1)),
    error_code TEXT,
    created_ms INTEGER NOT NULL,
    due_ms INTEGER,
    expires_ms INTEGER,
    sent_ms INTEGER,
    v INTEGER NOT NULL DEFAULT 1,
    updated_ms INTEGER NOT NULL
);

-- [SY] table owner_claim L=M+C
CREATE TABLE owner_claim (
    owner TEXT NOT NULL,
    native_key TEXT NOT NULL,
    claimed_ms INTEGER NOT NULL,
    expires_ms INTEGER NOT NULL,
    PRIMARY KEY (owner, native_key)
) WITHOUT ROWID;

-- [SY] table relay_gap L=P+M
CREATE TABLE relay_gap (
    session_id TEXT NOT NULL REFERENCES session (session_id) ON DELETE CASCADE,
    from_seq INTEGER NOT NULL,
    to_seq INTEGER NOT NULL,
    state TEXT NOT NULL,
    requested_ms INTEGER,
    attempts INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (session_id, from_seq)
) WITHOUT ROWID;

-- [SY] table terminal_bridge L=M+C
CREATE TABLE terminal_bridge (
    pelto_session_id TEXT NOT NULL PRIMARY KEY,
    native_key TEXT NOT NULL,
    tty TEXT,
    bridge_key_ref TEXT,
    mode TEXT,
    created_ms INTEGER NOT NULL,
    expires_ms INTEGER
) WITHOUT ROWID;

-- [SY] table terminal_inject_handled L=M
CREATE TABLE terminal_inject_handled (
    request_id TEXT NOT NULL PRIMARY KEY,
    outcome TEXT NOT NULL,
    handled_ms INTEGER NOT NULL,
    expires_ms INTEGER NOT NULL
) WITHOUT ROWID;

-- [US] table price_model L=M
CREATE TABLE price_model (
    model TEXT NOT NULL,
    provider TEXT,
    input_micros_per_mtok INTEGER NOT NULL CHECK (input_micros_per_mtok >= 0),
    output_micros_per_mtok INTEGER NOT NULL CHECK (output_micros_per_mtok >= 0),
    cache_read_micros_per_mtok INTEGER,
    cache_write_micros_per_mtok INTEGER,
    source TEXT NOT NULL CHECK (source IN ('builtin', 'litellm', 'override')),
    fetched_ms INTEGER,
    as_of TEXT,
    PRIMARY KEY (model, source)
) WITHOUT ROWID;

-- [US] table usage_agent_status L=P+M
CREATE TABLE usage_agent_status (
    machine_id TEXT NOT NULL,
    agent_id TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('ok', 'partial', 'unavailable', 'error', 'unsupported', 'unknown')),
    error_code TEXT,
    source_kind TEXT,
    tool TEXT,
    tool_version TEXT,
    coverage_from TEXT,
    coverage_to TEXT,
    retention_limited INTEGER CHECK (retention_limited IN (0, 1)),
    daily_quality TEXT,
    prices_as_of TEXT,
    price_source TEXT,
    limit_reset_ms INTEGER,
    quota_reason TEXT,
    observed_ms INTEGER,
    collector_app TEXT,
    collector_build TEXT,
    schema_version INTEGER NOT NULL DEFAULT 2,
    PRIMARY KEY (machine_id, agent_id)
) WITHOUT ROWID;

-- [US] table usage_budget L=P+M
CREATE TABLE usage_budget (
    budget_id TEXT NOT NULL PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('quota_percent', 'daily_cost')),
    scope TEXT NOT NULL CHECK (scope IN ('account', 'machine', 'agent')),
    scope_id TEXT NOT NULL DEFAULT '',
    threshold_micros INTEGER CHECK (threshold_micros > 0),
    threshold_percent INTEGER CHECK (threshold_percent BETWEEN 1 AND 100),
    enabled INTEGER NOT NULL DEFAULT 1 CHECK (enabled IN (0, 1)),
    updated_ms INTEGER NOT NULL,
    v INTEGER NOT NULL DEFAULT 1,
    created_ms INTEGER NOT NULL,
    rev INTEGER NOT NULL DEFAULT 0,
    deleted_ms INTEGER,
    origin_device_id TEXT,
    CHECK ((threshold_micros IS NOT NULL) = (kind = 'daily_cost')),
    CHECK ((threshold_percent IS NOT NULL) = (kind = 'quota_percent'))
);

-- [US] table usage_alert_event L=P+M
CREATE TABLE usage_alert_event (
    budget_id TEXT NOT NULL REFERENCES usage_budget (budget_id) ON DELETE CASCADE,
    period_key TEXT NOT NULL,
    level INTEGER NOT NULL,
    fired_ms INTEGER NOT NULL,
    acked_ms INTEGER,
    v INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (budget_id, period_key, level)
) WITHOUT ROWID;

-- [US] table usage_day L=P+M
CREATE TABLE usage_day (
    machine_id TEXT NOT NULL,
    agent_id TEXT NOT NULL,
    day TEXT NOT NULL CHECK (day GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'),
    tz TEXT NOT NULL,
    input_tokens INTEGER,
    output_tokens INTEGER,
    cache_read_tokens INTEGER,
    cache_write_tokens INTEGER,
    reasoning_tokens INTEGER,
    tokens INTEGER,
    request_count INTEGER,
    cost_usd_micros INTEGER CHECK (cost_usd_micros >= 0),
    is_lower_bound INTEGER NOT NULL DEFAULT 0 CHECK (is_lower_bound IN (0, 1)),
    quality TEXT CHECK (quality IN ('complete', 'partial', 'estimated')),
    source_kind TEXT,
    updated_ms INTEGER NOT NULL,
    PRIMARY KEY (machine_id, agent_id, day, tz)
) WITHOUT ROWID;
CREATE INDEX usage_day_day ON usage_day (day);

-- [US] table usage_model_day L=P+M
CREATE TABLE usage_model_day (
    machine_id TEXT NOT NULL,
    agent_id TEXT NOT NULL,
    model TEXT NOT NULL,
    provider TEXT,
    day TEXT NOT NULL,
    tz TEXT NOT NULL,
    input_tokens INTEGER,
    output_tokens INTEGER,
    cache_read_tokens INTEGER,
    cache_write_tokens INTEGER,
    tokens INTEGER,
    request_count INTEGER,
    cost_usd_micros INTEGER,
    updated_ms INTEGER NOT NULL,
    PRIMARY KEY (machine_id, agent_id, model, day, tz)
) WITHOUT ROWID;

-- [US] table usage_session L=P+M
CREATE TABLE usage_session (
    machine_id TEXT NOT NULL,
    agent_id TEXT NOT NULL,
    ref TEXT NOT NULL,
    conversation_id TEXT REFERENCES conversation (conversation_id) ON DELETE SET NULL,
    project_ref TEXT,
    project_name TEXT,
    total_tokens INTEGER,
    request_count INTEGER,
    cost_usd_micros INTEGER,
    managed_by_pelto INTEGER CHECK (managed_by_pelto IN (0, 1)),
    last_activity_ms INTEGER,
    PRIMARY KEY (machine_id, agent_id, ref)
) WITHOUT ROWID;
CREATE INDEX usage_session_conv ON usage_session (conversation_id) WHERE conversation_id IS NOT NULL;

-- [US] table usage_snapshot_cache L=P+M
CREATE TABLE usage_snapshot_cache (
    machine_id TEXT NOT NULL,
    agent_id TEXT NOT NULL,
    section_json TEXT NOT NULL CHECK (json_valid(section_json)),
    collected_ms INTEGER NOT NULL,
    PRIMARY KEY (machine_id, agent_id)
) WITHOUT ROWID;

-- [US] table usage_window L=P+M
CREATE TABLE usage_window (
    machine_id TEXT NOT NULL,
    agent_id TEXT NOT NULL,
    window_id TEXT NOT NULL,
    used_percent REAL CHECK (used_percent BETWEEN 0 AND 100),
    window_minutes INTEGER,
    resets_ms INTEGER,
    status TEXT CHECK (status IN ('allowed', 'allowed_warning', 'rejected')),
    status_derived INTEGER CHECK (status_derived IN (0, 1)),
    plan_type TEXT,
    source_kind TEXT,
    observed_ms INTEGER,
    stale INTEGER NOT NULL DEFAULT 0 CHECK (stale IN (0, 1)),
    PRIMARY KEY (machine_id, agent_id, window_id)
) WITHOUT ROWID;

-- [WA] table watch_command_ledger L=W
-- [WA] table watch_glance L=W
-- [WA] table watch_outbox L=W
-- [WA] table watch_snapshot L=W
-- [WA] table widget_approval_decision L=W
-- [WA] table widget_snapshot L=W
-- [WA] table widget_task_intent L=W
)sql";
    // Copies only a pointer and a length. The characters are a string literal with static storage,
    // so the view stays valid for the whole run and the caller frees nothing. A string literal
    // ends in a zero byte, but a string_view does not promise one in general, so code that passes
    // the text on should use its size, above all after taking a part of it.
    return sql;
}

} // namespace zentrova::db
