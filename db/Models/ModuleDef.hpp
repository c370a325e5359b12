#pragma once
// One module of the apps' user interface (a page, a section or an entry) that can appear or stay hidden.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/ModuleDefKind.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct ModuleDef {
    std::string moduleID;
    std::string surfaces;
    ModuleDefKind kind{};
    bool alwaysVisible = false;
    std::int64_t sortOrder = 0;
    std::optional<std::int64_t> deprecatedMs{};
    std::int64_t updatedMs = 0;
    std::int64_t v = 0;

    /// The "module_def" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static ModuleDef fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const ModuleDef&, const ModuleDef&) = default;
};

} // namespace zentrova::db
