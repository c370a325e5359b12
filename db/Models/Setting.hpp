#pragma once
// The stored value of one setting of one surface, as JSON text, with the stamps the settings sync needs.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/SettingScope.hpp"
#include "db/Models/SettingSurface.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct Setting {
    SettingSurface surface{};
    std::string key;
    SettingScope scope{};
    std::string valueJSON;
    std::int64_t v = 0;
    std::int64_t updatedMs = 0;
    std::optional<std::int64_t> syncedMs{};
    std::int64_t createdMs = 0;
    std::int64_t rev = 0;
    std::optional<std::int64_t> deletedMs{};
    std::optional<std::string> originDeviceID{};

    /// The "setting" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static Setting fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const Setting&, const Setting&) = default;
};

} // namespace zentrova::db
