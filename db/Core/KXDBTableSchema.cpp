/*
 * Searches the columns in declaration order without an index; the pointer that column() returns
 * points into `columns` and is invalid once that vector changes.
 */
#include "db/Core/KXDBTableSchema.hpp"

namespace zentrova::db {

std::vector<std::string> KXDBTableSchema::columnNames() const {
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (const auto& c : columns)
        names.push_back(c.name);
    return names;
}

const KXDBColumnSchema* KXDBTableSchema::column(const std::string& wanted) const {
    for (const auto& c : columns)
        if (c.name == wanted)
            return &c;
    return nullptr;
}

} // namespace zentrova::db
