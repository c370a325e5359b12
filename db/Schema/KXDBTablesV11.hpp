#pragma once
// The tables added by migration 0002 that are live at the latest version, and the seven views.

#include <set>
#include <string>
#include <vector>

namespace zentrova::db {

struct KXDBTablesV11 {
    static const std::vector<std::string>& ordered();
    static const std::vector<std::string>& targetOrdered();
    static const std::set<std::string>& set();
    static const std::vector<std::string>& views();
};

} // namespace zentrova::db
