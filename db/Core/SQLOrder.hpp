#pragma once
// One ORDER BY term: a column (quoted when rendered) and its direction.

#include <string>

namespace zentrova::db {

struct SQLOrder {
    std::string column;
    bool ascending = true;

    static SQLOrder asc(std::string column) { return {std::move(column), true}; }
    static SQLOrder desc(std::string column) { return {std::move(column), false}; }

    /// The quoted column, a blank, then "ASC" or "DESC".
    std::string rendered() const;

    friend bool operator==(const SQLOrder&, const SQLOrder&) = default;
};

} // namespace zentrova::db
