/*
 * Joins the table names of the two schema lists with three more into one ordered list, built on
 * first use, and derives the set from that list so the two cannot disagree.
 */
#include "db/Schema/KXDBTablesTarget.hpp"

#include "db/Schema/KXDBTablesV1.hpp"
#include "db/Schema/KXDBTablesV11.hpp"

namespace zentrova::db {

const std::vector<std::string>& KXDBTablesTarget::ordered() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = KXDBTablesV1::targetOrdered();
        // Both calls must return the same vector object, since the two iterators form one range.
        all.insert(all.end(), KXDBTablesV11::targetOrdered().begin(), KXDBTablesV11::targetOrdered().end());
        all.insert(all.end(), {"diag_event", "diag_stat", "relay_cursor"});
        return all;
    }();
    return names;
}

const std::set<std::string>& KXDBTablesTarget::set() {
    static const std::set<std::string> names(ordered().begin(), ordered().end());
    return names;
}

} // namespace zentrova::db
