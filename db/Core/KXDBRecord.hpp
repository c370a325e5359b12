#pragma once
// What every table model meets: its table schema, a decoder from one result row and the list of
// (column, value) pairs it writes. The generic table repository builds all its SQL from these alone.

#include "db/Core/KXDBStoredValues.hpp"
#include "db/Core/KXDBTableSchema.hpp"
#include "db/Core/SQLiteRow.hpp"
#include "db/Core/SQLiteValue.hpp"

#include <concepts>

namespace zentrova::db {

template <typename T>
concept KXDBRecord = requires(const T& record, const SQLiteRow& row) {
    { T::table() } -> std::same_as<const KXDBTableSchema&>;
    /// Throws the row getters' KXDBError (missing column, wrong type, unknown enumeration text).
    { T::fromRow(row) } -> std::same_as<T>;
    { record.storedValues() } -> std::convertible_to<KXDBStoredValues>;
};

} // namespace zentrova::db
