#pragma once
// Every live table of the latest schema: the first schema's, then migration 0002's, then the
// diagnostics tables and the relay cursor (39 names).

#include <set>
#include <string>
#include <vector>

namespace zentrova::db {

struct KXDBTablesTarget {
    static const std::vector<std::string>& ordered();
    static const std::set<std::string>& set();
};

} // namespace zentrova::db
