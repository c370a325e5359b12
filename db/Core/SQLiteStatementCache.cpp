/*
 * Lends prepared statements out through leases and takes them back when the leases end. acquire
 * marks an entry in use and moves it to the front of the list; the lease's destructor calls
 * giveBack, which resets the statement and trims idle entries from the back. Leases, last_ and the
 * index point straight at list nodes, which works because std::list keeps nodes in place when
 * others move or go. A lease must end before its cache does.
 */
#include "db/Core/SQLiteStatementCache.hpp"

namespace zentrova::db {

// once_ is declared before statement_ and so is already filled when its pointer is read. The
// parameter of nearly the same name is empty by then.
SQLiteStatementCache::Lease::Lease(SQLiteStatementCache* cache, Entry* entry,
                                   std::unique_ptr<SQLiteStatement> once)
    : cache_(cache)
    , entry_(entry)
    , once_(std::move(once))
    , statement_(entry ? entry->statement.get() : once_.get()) {}

SQLiteStatementCache::Lease::Lease(Lease&& other) noexcept
    : cache_(other.cache_)
    , entry_(other.entry_)
    , once_(std::move(other.once_))
    , statement_(other.statement_) {
    // The source forgets its entry, so its destructor does not give the statement back a second
    // time.
    other.cache_ = nullptr;
    other.entry_ = nullptr;
    other.statement_ = nullptr;
}

SQLiteStatementCache::Lease::~Lease() {
    if (cache_ != nullptr && entry_ != nullptr)
        cache_->giveBack(entry_);
    // A one-time statement is finalised with once_.
}

SQLiteStatementCache::SQLiteStatementCache(std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity) {}

SQLiteStatementCache::~SQLiteStatementCache() {
    clear();
}

// A hit goes by the SQL text alone and ignores `database`, so one cache must serve a single
// connection.
SQLiteStatementCache::Lease SQLiteStatementCache::acquire(sqlite3* database, const std::string& sql) {
    // A statement run over and over (rows written in a loop) is found without hashing its text.
    if (last_ != nullptr && !last_->inUse && last_->sql == sql) {
        last_->inUse = true;
        if (&entries_.front() != last_)
            entries_.splice(entries_.begin(), entries_, index_.find(std::string_view(sql))->second);
        ++stats_.hits;
        return Lease(this, last_, nullptr);
    }
    auto found = index_.find(std::string_view(sql));
    if (found != index_.end()) {
        Entry& entry = *found->second;
        if (!entry.inUse) {
            entry.inUse = true;
            entries_.splice(entries_.begin(), entries_, found->second);
            ++stats_.hits;
            last_ = &entry;
            return Lease(this, &entry, nullptr);
        }
        // The cached statement is running further up this thread's stack: resetting it would cut
        // that use short, so this use gets its own.
        auto once = std::make_unique<SQLiteStatement>(database, sql);
        ++stats_.misses;
        return Lease(this, nullptr, std::move(once));
    }
    // Prepared before the cache is touched: a throw leaves the list, the index and the counts as
    // they were.
    auto statement = std::make_unique<SQLiteStatement>(database, sql);
    ++stats_.misses;
    entries_.push_front(Entry{sql, std::move(statement), true, false});
    // The key is a view of the entry's own string, not of the argument, which may be gone after
    // the call.
    index_.emplace(std::string_view(entries_.front().sql), entries_.begin());
    Entry* entry = &entries_.front();
    // The new entry is in use and cannot be evicted here. With capacity 2 and three statements
    // out, the list stays at 3 until one comes back.
    evictIdle();
    last_ = entry;
    return Lease(this, entry, nullptr);
}

void SQLiteStatementCache::giveBack(Entry* entry) noexcept {
    entry->statement->clear();
    if (!entry->discarded) {
        entry->inUse = false;
        evictIdle();
        return;
    }
    if (last_ == entry)
        last_ = nullptr;
    // clear has already taken a discarded entry out of the index, where the same text may now lead
    // to a newer entry, so it is sought by address.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (&*it == entry) {
            entries_.erase(it);
            break;
        }
    }
}

void SQLiteStatementCache::evictIdle() noexcept {
    auto it = entries_.end();
    while (entries_.size() > capacity_ && it != entries_.begin()) {
        --it;
        if (it->inUse)
            continue;
        // The index entry goes first, since its key views the string that the erase below
        // destroys.
        if (!it->discarded)
            index_.erase(std::string_view(it->sql));
        if (last_ == &*it)
            last_ = nullptr;
        it = entries_.erase(it);
        ++stats_.evictions;
    }
}

void SQLiteStatementCache::clear() noexcept {
    index_.clear();
    last_ = nullptr;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->inUse) {
            it->discarded = true;
            ++it;
        } else {
            it = entries_.erase(it);
        }
    }
}

SQLiteStatementCache::Stats SQLiteStatementCache::stats() const {
    Stats out = stats_;
    out.cached = entries_.size();
    return out;
}

} // namespace zentrova::db
