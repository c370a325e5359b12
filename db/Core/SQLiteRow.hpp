#pragma once
// One result row: the column names and values in column order and the values by name. Its typed
// getters are how every table model turns stored values into fields; they report a missing column
// or an unusable value as a KXDBError and never crash on what is stored.

#include "db/Core/KXDBError.hpp"
#include "db/Core/KXDBStringEnum.hpp"
#include "db/Core/SQLiteValue.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zentrova::db {

class SQLiteRow {
public:
    /// The column names of a result and the position of each name, shared by every row of one
    /// statement run so that a row carries only its values.
    struct Columns {
        /// The position of each name counts only the first `valueCount` positions; a later column
        /// of the same name replaces an earlier one.
        Columns(std::vector<std::string> names, std::size_t valueCount);
        std::vector<std::string> names;
        /// Looked up by any text, without making a string of it.
        struct NameHash {
            using is_transparent = void;
            std::size_t operator()(std::string_view name) const noexcept {
                return std::hash<std::string_view>{}(name);
            }
        };
        std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> positions;
        bool unique = true; ///< no name repeats among the positions with a value
    };

    SQLiteRow();
    /// Keeps both lists; the map takes, position by position, each name that has a value, so a later
    /// column of the same name replaces an earlier one.
    SQLiteRow(std::vector<std::string> columnNames, std::vector<SQLiteValue> values);
    /// A row of a result whose names are already known.
    SQLiteRow(std::shared_ptr<const Columns> columns, std::vector<SQLiteValue> values)
        : columns_(std::move(columns))
        , orderedValues_(std::move(values)) {}

    const std::vector<std::string>& columnNames() const { return columns_->names; }
    const std::vector<SQLiteValue>& orderedValues() const { return orderedValues_; }
    /// The values by column name (built on each call).
    std::unordered_map<std::string, SQLiteValue> values() const;

    /// The value at `position`; NULL outside the row.
    const SQLiteValue& operator[](std::ptrdiff_t position) const;
    /// The value of the column `name`; NULL when there is no such column.
    const SQLiteValue& operator[](const std::string& name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }

    std::string text(std::string_view column) const;
    std::optional<std::string> optionalText(std::string_view column) const;
    std::int64_t int64(std::string_view column) const;
    std::optional<std::int64_t> optionalInt64(std::string_view column) const;
    std::int64_t integer(std::string_view column) const { return int64(column); }
    std::optional<std::int64_t> optionalInteger(std::string_view column) const {
        return optionalInt64(column);
    }
    bool boolean(std::string_view column) const { return int64(column) != 0; }
    std::optional<bool> optionalBoolean(std::string_view column) const;
    double real(std::string_view column) const;
    std::optional<double> optionalReal(std::string_view column) const;
    SQLiteValue::Blob blob(std::string_view column) const;
    std::optional<SQLiteValue::Blob> optionalBlob(std::string_view column) const;

    /// By position, for a decoder that knows the select list of its statement: the conversions and
    /// errors of the getters by name (naming the column at that position), without looking for the
    /// name. A position outside the row is a missing column.
    std::int64_t int64At(std::size_t position) const;
    /// `text` and `optionalText` by position that move a stored text out of the row instead of
    /// copying it, leaving NULL behind: for a row that is read once, such as the one `forEachRow`
    /// refills for each result row.
    std::string takeText(std::size_t position);
    std::optional<std::string> takeOptionalText(std::size_t position);

    /// Reads `column` with `text` and converts it; a text that names no case throws invalidEnumValue
    /// naming `table`, the column, the text and the enumeration's type name.
    template <KXDBStringEnum E>
    E enumeration(std::string_view column, std::string_view table) const {
        std::string raw = text(column);
        if (auto value = fromRawValue<E>(raw))
            return *value;
        throw KXDBError::invalidEnumValue(std::string(table), std::string(column), raw,
                                          std::string(KXDBStringEnumTraits<E>::typeName));
    }
    /// The same through `optionalText`; NULL gives nothing.
    template <KXDBStringEnum E>
    std::optional<E> optionalEnumeration(std::string_view column, std::string_view table) const {
        std::optional<std::string> raw = optionalText(column);
        if (!raw)
            return std::nullopt;
        if (auto value = fromRawValue<E>(*raw))
            return *value;
        throw KXDBError::invalidEnumValue(std::string(table), std::string(column), *raw,
                                          std::string(KXDBStringEnumTraits<E>::typeName));
    }

    /// The map by name follows from the names and the values, so these two decide equality.
    friend bool operator==(const SQLiteRow& a, const SQLiteRow& b) {
        return a.columnNames() == b.columnNames() && a.orderedValues_ == b.orderedValues_;
    }

private:
    friend class SQLiteStatement;
    /// Rows up to this many columns are searched by name without the map.
    static constexpr std::size_t narrowRow = 12;
    const SQLiteValue* find(std::string_view column) const;
    const SQLiteValue& lookup(std::string_view column) const;
    /// The name of the column at `position` for an error ("column_<n>" beyond the names).
    std::string nameAt(std::size_t position) const;
    SQLiteValue& lookupAt(std::size_t position);

    std::shared_ptr<const Columns> columns_;
    std::vector<SQLiteValue> orderedValues_;
};

} // namespace zentrova::db
