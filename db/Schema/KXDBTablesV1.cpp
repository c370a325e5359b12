/*
 * Names the tables of the first schema as a fixed list and offers it in order, as a set for
 * lookups and as the part that the latest schema keeps.
 */
#include "db/Schema/KXDBTablesV1.hpp"

namespace zentrova::db {

const std::vector<std::string>& KXDBTablesV1::ordered() {
    static const std::vector<std::string> names = {
        "tombstone",
        "schema_migrations",
        "agent_def",
        "machine",
        "machine_agent",
        "conversation",
        "session",
        "approval_rule",
        "message",
        "conversation_alias",
        "conversation_detail_cache",
        "conversation_fts",
        "conversation_preview",
        "conversation_state",
        "draft",
        "message_fts",
        "read_position",
        "notification_seen",
        "notify_pref",
        "notify_rule",
        "setting",
        "kv_doc",
        "sync_cursor",
        "price_model",
        "usage_agent_status",
        "usage_budget",
        "usage_alert_event",
        "usage_day",
        "usage_session",
        "usage_window",
    };
    return names;
}

const std::vector<std::string>& KXDBTablesV1::targetOrdered() {
    // The first schema's tables all remain in the latest one, so the same list serves; a table
    // dropped later would have to be filtered out here, as KXDBTablesTarget builds on this result.
    return ordered();
}

const std::set<std::string>& KXDBTablesV1::set() {
    static const std::set<std::string> names(ordered().begin(), ordered().end());
    return names;
}

const std::set<std::string>& KXDBTablesV1::virtualTables() {
    // These two are also in the ordered list, so a caller that wants only ordinary tables has to
    // subtract this set.
    static const std::set<std::string> names = {"conversation_fts", "message_fts"};
    return names;
}

} // namespace zentrova::db
