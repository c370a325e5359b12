#pragma once
// Typed access to one table: insert, upsert, plain update, compare-and-set update on the row
// revision, get by key, list with filter, order, limit and offset, count, delete by key, soft delete,
// restore and the list of rows that are not soft-deleted. Every statement is built from the model's
// table schema alone; identifiers are quoted and every value is bound, never spliced into the text.
//
// A repository holds only a reference to the database facade, which must outlive it. The statement
// texts of a table are built once per model type and shared by every repository value.

#include "db/Core/KXDBRecord.hpp"
#include "db/Core/KXDBTableSchema.hpp"
#include "db/Core/SQLOrder.hpp"
#include "db/Core/SQLPredicate.hpp"
#include "db/Core/SQLiteRow.hpp"
#include "db/Core/SQLiteValue.hpp"
#include "db/Core/TableStatementTexts.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zentrova::db {

class KXDB;

/// The statements of the repository, for any table schema. Shared by every TableRepository<T>.
class TableStatements {
public:
    TableStatements(KXDB& database, const KXDBTableSchema& schema, const TableStatementTexts& texts)
        : database_(&database)
        , schema_(&schema)
        , texts_(&texts) {}

    void insert(KXDBStoredValues stored) const;
    void upsert(KXDBStoredValues stored) const;
    bool update(KXDBStoredValues stored) const;
    bool update(KXDBStoredValues stored, std::int64_t expectedRev) const;
    std::vector<SQLiteRow> list(const std::optional<SQLPredicate>& where,
                                const std::vector<SQLOrder>& orderBy, std::optional<std::int64_t> limit,
                                std::optional<std::int64_t> offset) const;
    /// `list`, handing each row to `each` as it is read (the row object is reused).
    void forEach(const std::optional<SQLPredicate>& where, const std::vector<SQLOrder>& orderBy,
                 std::optional<std::int64_t> limit, std::optional<std::int64_t> offset,
                 const std::function<void(const SQLiteRow&)>& each) const;
    std::vector<SQLiteRow> listActive(const std::vector<SQLOrder>& orderBy, std::optional<std::int64_t> limit,
                                      std::optional<std::int64_t> offset) const;
    std::optional<SQLiteRow> get(const std::vector<SQLiteValue>& key) const;
    std::int64_t count(const std::optional<SQLPredicate>& where) const;
    bool remove(const std::vector<SQLiteValue>& key) const;
    bool softDelete(std::int64_t at, const std::vector<SQLiteValue>& key) const;
    bool restore(std::int64_t at, const std::vector<SQLiteValue>& key) const;
    std::vector<SQLiteValue> primaryKey(KXDBStoredValues stored) const;

    /// The key predicate: each primary-key column equal to its value, joined with AND.
    SQLPredicate primaryKeyPredicate(const std::vector<SQLiteValue>& key) const;

private:
    void requireKey(const std::vector<SQLiteValue>& key) const;

    KXDB* database_;
    const KXDBTableSchema* schema_;
    const TableStatementTexts* texts_;
};

/// A key value: anything an SQLiteValue is made from, or a stored enumeration.
template <typename K>
concept KeyPart = std::constructible_from<SQLiteValue, K> || KXDBStringEnum<std::remove_cvref_t<K>>;

template <typename K>
SQLiteValue keyValue(K&& key) {
    if constexpr (KXDBStringEnum<std::remove_cvref_t<K>>)
        return SQLiteValue(std::string(rawValue(key)));
    else
        return SQLiteValue(std::forward<K>(key));
}

template <KXDBRecord T>
class TableRepository {
public:
    explicit TableRepository(KXDB& database)
        : database_(&database) {}

    KXDB& database() const { return *database_; }
    static const KXDBTableSchema& schema() { return T::table(); }

    /// Writes every schema column (NULL where the record has no value). A key that exists fails
    /// with KXDBError::sqlite; a read-only database with readOnly.
    void insert(const T& record) const { statements().insert(record.storedValues()); }
    /// Insert, or on a key conflict replace every non-key column (DO NOTHING when all are keys).
    void upsert(const T& record) const { statements().upsert(record.storedValues()); }
    /// Sets every non-key column of the row with the record's key; whether a row changed.
    bool update(const T& record) const { return statements().update(record.storedValues()); }
    /// Compare-and-set on the revision: updates only while the stored rev equals `expectedRev`, and
    /// raises it by one. Throws unsupportedOperation on a table without rev/updated_ms/origin_device_id.
    bool update(const T& record, std::int64_t expectedRev) const {
        return statements().update(record.storedValues(), expectedRev);
    }

    std::optional<T> get(const std::vector<SQLiteValue>& key) const {
        auto row = statements().get(key);
        if (!row)
            return std::nullopt;
        return T::fromRow(*row);
    }
    /// The typed key lookup: key values in key order, an enumeration bound as its raw text.
    template <typename... K>
    requires(sizeof...(K) > 0 && (KeyPart<K> && ...)) std::optional<T> get(K&&... key)
    const { return get(std::vector<SQLiteValue>{keyValue(std::forward<K>(key))...}); }

    /// The decoded rows; the first row that fails to decode fails the whole call.
    std::vector<T> list(const std::optional<SQLPredicate>& where = std::nullopt,
                        const std::vector<SQLOrder>& orderBy = {},
                        std::optional<std::int64_t> limit = std::nullopt,
                        std::optional<std::int64_t> offset = std::nullopt) const {
        std::vector<T> out;
        statements().forEach(where, orderBy, limit, offset,
                             [&](const SQLiteRow& row) { out.push_back(T::fromRow(row)); });
        return out;
    }
    /// `list` of the rows whose deleted_ms is NULL (every row on a table without that column).
    std::vector<T> listActive(const std::vector<SQLOrder>& orderBy = {},
                              std::optional<std::int64_t> limit = std::nullopt,
                              std::optional<std::int64_t> offset = std::nullopt) const {
        std::optional<SQLPredicate> where;
        if (T::table().hasColumn("deleted_ms"))
            where = SQLPredicate::isNull("deleted_ms");
        return list(where, orderBy, limit, offset);
    }
    std::int64_t count(const std::optional<SQLPredicate>& where = std::nullopt) const {
        return statements().count(where);
    }

    /// Deletes the row for good; whether one was deleted.
    bool remove(const std::vector<SQLiteValue>& key) const { return statements().remove(key); }
    template <typename... K>
    requires(sizeof...(K) > 0 && (KeyPart<K> && ...)) bool remove(K&&... key) const {
        return remove(std::vector<SQLiteValue>{keyValue(std::forward<K>(key))...});
    }

    /// Sets deleted_ms (and updated_ms, and raises rev, where the table has them); false without
    /// running anything on a table that has no deleted_ms.
    template <typename... K>
    bool softDelete(std::int64_t at, K&&... key) const {
        return statements().softDelete(at, {keyValue(std::forward<K>(key))...});
    }
    /// Clears deleted_ms (sets updated_ms and raises rev where the table has them).
    template <typename... K>
    bool restore(std::int64_t at, K&&... key) const {
        return statements().restore(at, {keyValue(std::forward<K>(key))...});
    }

    std::vector<SQLiteValue> primaryKey(const T& record) const {
        return statements().primaryKey(record.storedValues());
    }

private:
    TableStatements statements() const {
        static const TableStatementTexts texts(T::table());
        return TableStatements(*database_, T::table(), texts);
    }

    KXDB* database_;
};

} // namespace zentrova::db
