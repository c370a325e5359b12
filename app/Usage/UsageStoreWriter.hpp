#pragma once
// How the usage hub reaches the open account database: the database of the moment, the clock the
// stores built over it use, and the mirror of a price table into that source's price_model rows.
// A value; both functions are callable from any thread.

#include "db/Models/PriceModelSource.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {
class KXStoreProvider;
} // namespace zentrova::store

namespace zentrova::app {

struct UsagePriceTable;

struct UsageStoreWriter {
    using Date = std::chrono::system_clock::time_point;

    /// The open account database; null when none is open.
    std::function<std::shared_ptr<db::KXDB>()> database;
    std::function<Date()> now;

    /// A writer over `provider`'s current database, read at every call; the provider must outlive
    /// the writer.
    static UsageStoreWriter live(const store::KXStoreProvider& provider, std::function<Date()> now = {});

    /// Replaces the source's rows by the table's storable prices in one transaction; the number of
    /// rows written. 0 without a database, without a storable price (the old rows stay) and after a
    /// database failure (rolled back).
    std::int64_t writePrices(const UsagePriceTable& table, db::PriceModelSource source, Date fetchedAt) const;
};

} // namespace zentrova::app
