/*
 * Keeps the module definitions in one static vector, built on first use and returned by reference.
 * The seeder matches rows by module id, and the visibility view then combines the stored rows with
 * overrides and data checks.
 */
#include "db/Seeds/ModuleRegistrySeed.hpp"

namespace zentrova::db {

const std::vector<KXSeedModuleDef>& ModuleRegistrySeed::rows() {
    // The last two numbers are always_visible and sort order. A row with 0, such as inbox, shows
    // only once it has data or a 'show' override. The surfaces text is passed on to callers; the
    // view does not filter by it.
    static const std::vector<KXSeedModuleDef> all = {
        {"home", "P+M", "page", 1, 10},
        {"sessions", "P+M", "page", 1, 20},
        {"new_task", "P+M", "entry", 1, 30},
        {"settings", "P+M", "page", 1, 40},
        {"account", "P+M", "page", 1, 50},
        {"machines", "P+M", "page", 0, 100},
        {"agents", "P+M", "page", 0, 110},
        {"schedules", "P+M", "page", 0, 120},
        {"reminders", "P+M", "section", 0, 121},
        {"projects", "P+M", "page", 0, 130},
        {"presets", "P+M", "page", 0, 131},
        {"custom_acp", "P+M", "page", 0, 132},
        {"skills", "P+M", "page", 0, 133},
        {"inbox", "P", "page", 0, 140},
        {"received_files", "P", "page", 0, 141},
        {"archive", "P+M", "page", 0, 150},
        {"trash", "P+M", "page", 0, 151},
        {"hidden", "P+M", "page", 0, 152},
        {"tags", "P+M", "section", 0, 153},
        {"quick_phrases", "P+M", "section", 0, 154},
        {"mute_rules", "P+M", "section", 0, 160},
        {"approval_rules", "P+M", "section", 0, 161},
        {"diff_comments", "P+M", "section", 0, 162},
        {"search", "P+M", "entry", 0, 171},
        {"usage", "P+M", "page", 0, 180},
        {"quota", "P+M", "page", 0, 181},
        {"watch", "P", "section", 0, 190},
        {"terminal_mirror", "M", "section", 0, 191},
    };
    return all;
}

} // namespace zentrova::db
