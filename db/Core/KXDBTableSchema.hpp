#pragma once
// One table as the code describes it: its name, its columns in the order of every INSERT and UPDATE
// the repository builds, its primary-key columns and the column that marks a row as deleted.

#include "db/Core/KXDBColumnSchema.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {

struct KXDBTableSchema {
    std::string name;
    std::vector<KXDBColumnSchema> columns;
    std::vector<std::string> primaryKey;
    std::optional<std::string> softDeleteColumn;

    /// The name of every column, in column order.
    std::vector<std::string> columnNames() const;
    /// The first column whose name equals `name` exactly (case-sensitive), or null.
    const KXDBColumnSchema* column(const std::string& wanted) const;
    bool hasColumn(const std::string& wanted) const { return column(wanted) != nullptr; }

    friend bool operator==(const KXDBTableSchema&, const KXDBTableSchema&) = default;
};

} // namespace zentrova::db
