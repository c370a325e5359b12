/*
 * Renders one ORDER BY term: desc("age") gives "age" DESC.
 */
#include "db/Core/SQLOrder.hpp"

#include "db/Core/SQLIdentifier.hpp"

namespace zentrova::db {

std::string SQLOrder::rendered() const {
    return SQLIdentifier::quoted(column) + (ascending ? " ASC" : " DESC");
}

} // namespace zentrova::db
