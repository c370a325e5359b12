#pragma once
// The tables of the first schema that are live at the latest version.

#include <set>
#include <string>
#include <vector>

namespace zentrova::db {

struct KXDBTablesV1 {
    static const std::vector<std::string>& ordered();
    static const std::vector<std::string>& targetOrdered();
    static const std::set<std::string>& set();
    /// The two full-text tables.
    static const std::set<std::string>& virtualTables();
};

} // namespace zentrova::db
