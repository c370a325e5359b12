/*
 * Holds one result row as values in column order beside a shared, constant description of the
 * column names, and converts the values to C++ types. Named reads go through find; the typed
 * getters reach it by lookup, which throws missingColumn, while operator[] answers with a shared
 * default value instead. A getter then throws invalidValue if the stored value does not convert,
 * and its optional form returns nothing for NULL. The take methods read by position and move text
 * out, so they change the row.
 */
#include "db/Core/SQLiteRow.hpp"

#include <algorithm>

namespace zentrova::db {

namespace {
// A static object, so the references returned by operator[] stay valid after the call and
// independently of the row.
const SQLiteValue& nullValue() {
    static const SQLiteValue value;
    return value;
}
} // namespace

// Only positions that have both a name and a value are indexed. For the names a, b, a with three
// values, the later a replaces the first: a maps to 2, b to 1, and two entries against n = 3 make
// `unique` false.
SQLiteRow::Columns::Columns(std::vector<std::string> columnNames, std::size_t valueCount)
    : names(std::move(columnNames)) {
    std::size_t n = std::min(names.size(), valueCount);
    positions.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        positions.insert_or_assign(names[i], i);
    unique = positions.size() == n;
}

// Even an empty row gets a Columns object, so the other methods can dereference columns_ without a
// null test.
SQLiteRow::SQLiteRow()
    : columns_(std::make_shared<const Columns>(std::vector<std::string>{}, 0)) {}

// values.size() has to be read before `values` is moved from. Members are initialised in
// declaration order, so columns_ must stay declared before orderedValues_.
SQLiteRow::SQLiteRow(std::vector<std::string> columnNames, std::vector<SQLiteValue> values)
    : columns_(std::make_shared<const Columns>(std::move(columnNames), values.size()))
    , orderedValues_(std::move(values)) {}

// Copies every indexed value. With the names a, b, a and the values 1, 2, 3 the map holds a = 3
// and b = 2.
std::unordered_map<std::string, SQLiteValue> SQLiteRow::values() const {
    std::unordered_map<std::string, SQLiteValue> map;
    for (const auto& [name, position] : columns_->positions)
        map.emplace(name, orderedValues_[position]);
    return map;
}

// The pointer refers to a value inside this row, so it must not be kept once the row is refilled
// or destroyed. Null means that no such column exists; a column holding NULL still gives a
// pointer.
const SQLiteValue* SQLiteRow::find(std::string_view column) const {
    const std::vector<std::string>& names = columns_->names;
    const std::size_t n = std::min(names.size(), orderedValues_.size());
    if (n <= narrowRow) {
        // Comparing a few short names costs less than hashing one. Decoders read in column order,
        // so the search runs from the front, unless a name repeats: then a later column of the same
        // name wins, as it does in the map.
        if (columns_->unique) {
            for (std::size_t i = 0; i < n; ++i)
                if (names[i] == column)
                    return &orderedValues_[i];
        } else {
            // The test comes before the decrement, so the unsigned index runs from n - 1 down to 0
            // and the loop is skipped for n = 0.
            for (std::size_t i = n; i-- > 0;)
                if (names[i] == column)
                    return &orderedValues_[i];
        }
        return nullptr;
    }
    auto it = columns_->positions.find(column);
    // The description may name more columns than this row has values, so the position is checked
    // against the row itself.
    if (it == columns_->positions.end() || it->second >= orderedValues_.size())
        return nullptr;
    return &orderedValues_[it->second];
}

// A position outside the row, negative ones included, gives the shared default value, where
// lookupAt throws.
const SQLiteValue& SQLiteRow::operator[](std::ptrdiff_t position) const {
    if (position < 0 || static_cast<std::size_t>(position) >= orderedValues_.size())
        return nullValue();
    return orderedValues_[static_cast<std::size_t>(position)];
}

const SQLiteValue& SQLiteRow::operator[](const std::string& name) const {
    const SQLiteValue* value = find(name);
    return value ? *value : nullValue();
}

const SQLiteValue& SQLiteRow::lookup(std::string_view column) const {
    const SQLiteValue* value = find(column);
    if (value == nullptr)
        throw KXDBError::missingColumn(std::string(column));
    return *value;
}

// Serves the error messages, so it must work for a position without a name: with two names,
// position 2 gives "column_2".
std::string SQLiteRow::nameAt(std::size_t position) const {
    if (position < columns_->names.size())
        return columns_->names[position];
    return "column_" + std::to_string(position);
}

SQLiteValue& SQLiteRow::lookupAt(std::size_t position) {
    if (position >= orderedValues_.size())
        throw KXDBError::missingColumn(nameAt(position));
    return orderedValues_[position];
}

namespace {

// The conversions of the typed getters, shared by the reads by name and by position; `name` gives
// the column's name for an error. The text is moved out of `taken` (the value's own) when given.

// A conditional of the taken and the stored text would be a const prvalue, which the optional
// copies: each branch returns on its own.

template <typename Name>
std::string textOf(const SQLiteValue& value, std::string* taken, const Name& name) {
    // `taken` is null unless the value holds text, so numbers, NULL and blobs go on to the checks
    // below.
    if (taken)
        return std::move(*taken);
    if (const std::string* text = value.textPayload())
        return *text;
    // With text, NULL and blob dealt with, only numbers remain, and these have a text form; this
    // is what allows the dereference below. `name` is called only on failure, so a successful read
    // builds no name string.
    if (value.isNull() || value.kind() == SQLiteValue::Kind::blob)
        throw KXDBError::invalidValue(name(), "TEXT");
    return *value.stringValue();
}

// NULL is tested first because here it is a valid answer; a blob is still an error.
template <typename Name>
std::optional<std::string> optionalTextOf(const SQLiteValue& value, std::string* taken, const Name& name) {
    if (value.isNull())
        return std::nullopt;
    if (value.kind() == SQLiteValue::Kind::blob)
        throw KXDBError::invalidValue(name(), "TEXT or NULL");
    if (taken)
        return std::move(*taken);
    if (const std::string* text = value.textPayload())
        return *text;
    return value.stringValue();
}

template <typename Name>
std::int64_t int64Of(const SQLiteValue& value, const Name& name) {
    if (auto number = value.int64Value())
        return *number;
    throw KXDBError::invalidValue(name(), "INTEGER");
}

} // namespace

std::string SQLiteRow::text(std::string_view column) const {
    return textOf(lookup(column), nullptr, [&] { return std::string(column); });
}

std::optional<std::string> SQLiteRow::optionalText(std::string_view column) const {
    return optionalTextOf(lookup(column), nullptr, [&] { return std::string(column); });
}

std::int64_t SQLiteRow::int64(std::string_view column) const {
    return int64Of(lookup(column), [&] { return std::string(column); });
}

// The bounds check repeats that of lookupAt, which cannot be called from a const method.
std::int64_t SQLiteRow::int64At(std::size_t position) const {
    if (position >= orderedValues_.size())
        throw KXDBError::missingColumn(nameAt(position));
    return int64Of(orderedValues_[position], [&] { return nameAt(position); });
}

std::string SQLiteRow::takeText(std::size_t position) {
    SQLiteValue& value = lookupAt(position);
    std::string text = textOf(value, value.textPayload(), [&] { return nameAt(position); });
    // Replaces the moved-from string, so a later read of this position cannot mistake its leftover
    // for stored text. If the conversion throws, this line is not reached and the value stays as
    // it was.
    value = SQLiteValue();
    return text;
}

std::optional<std::string> SQLiteRow::takeOptionalText(std::size_t position) {
    SQLiteValue& value = lookupAt(position);
    auto text = optionalTextOf(value, value.textPayload(), [&] { return nameAt(position); });
    value = SQLiteValue();
    return text;
}

// NULL and an unconvertible value are kept apart: the first returns nothing, the second throws.
std::optional<std::int64_t> SQLiteRow::optionalInt64(std::string_view column) const {
    const SQLiteValue& value = lookup(column);
    if (value.isNull())
        return std::nullopt;
    if (auto number = value.int64Value())
        return number;
    throw KXDBError::invalidValue(std::string(column), "INTEGER or NULL");
}

std::optional<bool> SQLiteRow::optionalBoolean(std::string_view column) const {
    auto number = optionalInt64(column);
    if (!number)
        return std::nullopt;
    // Every non-zero number counts as true, so 2 and -1 do as well as 1.
    return *number != 0;
}

double SQLiteRow::real(std::string_view column) const {
    const SQLiteValue& value = lookup(column);
    if (auto number = value.doubleValue())
        return *number;
    throw KXDBError::invalidValue(std::string(column), "REAL");
}

// Testing NULL before converting keeps an absent number distinct from one that cannot be read as a
// real.
std::optional<double> SQLiteRow::optionalReal(std::string_view column) const {
    const SQLiteValue& value = lookup(column);
    if (value.isNull())
        return std::nullopt;
    if (auto number = value.doubleValue())
        return number;
    throw KXDBError::invalidValue(std::string(column), "REAL or NULL");
}

// Blobs are not converted from other kinds: a text value throws here, although its bytes could be
// read. The result is a copy, independent of the row.
SQLiteValue::Blob SQLiteRow::blob(std::string_view column) const {
    const SQLiteValue& value = lookup(column);
    if (auto* bytes = value.blobPayload())
        return *bytes;
    throw KXDBError::invalidValue(std::string(column), "BLOB");
}

std::optional<SQLiteValue::Blob> SQLiteRow::optionalBlob(std::string_view column) const {
    const SQLiteValue& value = lookup(column);
    if (value.isNull())
        return std::nullopt;
    if (auto* bytes = value.blobPayload())
        return *bytes;
    throw KXDBError::invalidValue(std::string(column), "BLOB or NULL");
}

} // namespace zentrova::db
