#pragma once
// The prepared statements of one connection, kept by SQL text so that a repeated statement is
// prepared once: a small cache with least-recently-used eviction. A statement is handed to one user
// at a time; a nested use of the same text while it is out gets a statement of its own, used once.
// Every statement comes back reset, so no read transaction stays open between uses; the next use
// binds over the values of the last (see SQLiteStatement::clear). The cache is not thread-safe: the
// connection's lock guards it.

#include "db/Core/SQLiteStatement.hpp"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;

namespace zentrova::db {

class SQLiteStatementCache {
    struct Entry;

public:
    static constexpr std::size_t defaultCapacity = 64;

    struct Stats {
        std::uint64_t hits = 0;      ///< uses served by a cached statement
        std::uint64_t misses = 0;    ///< statements prepared (kept or used once)
        std::uint64_t evictions = 0; ///< cached statements finalised to make room
        std::size_t cached = 0;      ///< statements held now, in use or idle
    };

    /// One use of a statement; gives it back (reset, bindings cleared) when destroyed.
    class Lease {
    public:
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        ~Lease();

        SQLiteStatement& operator*() const { return *statement_; }
        SQLiteStatement* operator->() const { return statement_; }

    private:
        friend class SQLiteStatementCache;
        Lease(SQLiteStatementCache* cache, Entry* entry, std::unique_ptr<SQLiteStatement> once);

        SQLiteStatementCache* cache_;
        Entry* entry_;                          ///< the cached entry, or null for a one-time statement
        std::unique_ptr<SQLiteStatement> once_; ///< a statement prepared for this use only
        SQLiteStatement* statement_;
    };

    explicit SQLiteStatementCache(std::size_t capacity = defaultCapacity);
    SQLiteStatementCache(const SQLiteStatementCache&) = delete;
    SQLiteStatementCache& operator=(const SQLiteStatementCache&) = delete;
    ~SQLiteStatementCache();

    /// A statement for `sql` on `database` that nobody else holds: the cached one, or a newly
    /// prepared one (kept for later unless the cached one is in use). Throws what preparing throws.
    Lease acquire(sqlite3* database, const std::string& sql);

    /// Finalises every idle statement; statements in use are finalised when they come back. Called
    /// when the schema changes and before the connection closes.
    void clear() noexcept;

    Stats stats() const;

private:
    struct Entry {
        std::string sql;
        std::unique_ptr<SQLiteStatement> statement;
        bool inUse = false;
        bool discarded = false; ///< dropped by clear() while in use: finalised on return
    };
    using List = std::list<Entry>;

    void giveBack(Entry* entry) noexcept;
    void evictIdle() noexcept;

    std::size_t capacity_;
    List entries_; ///< most recently used first
    std::unordered_map<std::string_view, List::iterator> index_;
    Entry* last_ = nullptr; ///< the entry acquired last, while it is cached and not discarded
    Stats stats_;
};

} // namespace zentrova::db
