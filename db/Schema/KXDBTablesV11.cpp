/*
 * Holds the table and view names of one schema step as function-local statics. The table list is
 * the single source: both the second list and the lookup set come from it, while the view names
 * stand apart and are not in the set.
 */
#include "db/Schema/KXDBTablesV11.hpp"

namespace zentrova::db {

// The vector is built on the first call, which C++ makes thread-safe, and lives until program
// exit, so callers may keep the reference.
const std::vector<std::string>& KXDBTablesV11::ordered() {
    static const std::vector<std::string> names = {
        "entity_seen", "visibility_override", "module_def",
        "setting_def", "usage_window_sample", "usage_source_config",
    };
    return names;
}

// Hands out the same vector object as ordered(), so a name added there shows up here too.
const std::vector<std::string>& KXDBTablesV11::targetOrdered() {
    return ordered();
}

// Built once from ordered(), so a new table name needs no second edit here. The set sorts its
// names, so code that depends on table order has to use the list instead.
const std::set<std::string>& KXDBTablesV11::set() {
    static const std::set<std::string> names(ordered().begin(), ordered().end());
    return names;
}

// Views are kept out of ordered() and set(), so code that walks those lists as tables does not
// meet a view.
const std::vector<std::string>& KXDBTablesV11::views() {
    static const std::vector<std::string> names = {
        "v_visible_machine", "v_agent_visibility",  "v_usage_scope",       "v_usage_agent_tier",
        "v_module_has_data", "v_module_visibility", "v_setting_effective",
    };
    return names;
}

} // namespace zentrova::db
