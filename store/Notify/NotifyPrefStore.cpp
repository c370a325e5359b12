/*
 * Keeps the notification preferences in one database row, with a copy in memory for when that row
 * cannot be read. The provider is asked for the database anew on each operation, so one opened or
 * closed in between is noticed. Local saves mark the row dirty, and markUploaded clears the mark;
 * mergeRemote weighs another device's copy against the row's update time.
 */
#include "store/Notify/NotifyPrefStore.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/NTRepository.hpp"
#include "domain/Localization/AppCalendar.hpp"
#include "store/Notify/NotifyStoreFailure.hpp"

namespace zentrova::store {

namespace {

// A failed read looks the same to callers as a missing row, which keeps database exceptions from
// leaving the store.
std::optional<db::NotifyPref> readRow(db::KXDB& database) {
    try {
        return database.nt().notifyPref();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

db::NotifyPref newSingleton() {
    db::NotifyPref row = db::NTRepository::defaultPref();
    // markUploaded finds the row by this value.
    row.singleton = 1;
    return row;
}

} // namespace

NotifyPrefStore::NotifyPrefStore(DatabaseProvider databaseProvider, Clock now)
    : databaseProvider_(std::move(databaseProvider))
    , nowProvider_(std::move(now)) {}

NotifyPrefStore::NotifyPrefStore(std::shared_ptr<db::KXDB> database, Clock now)
    : NotifyPrefStore([database] { return database; }, std::move(now)) {}

NotifyPreferences NotifyPrefStore::load() const {
    if (auto stored = storedPreferences())
        return *stored;
    {
        // The value is copied out while the lock is held, so a save on another thread cannot
        // change it midway.
        std::lock_guard guard(memory_->lock);
        if (memory_->stored)
            return *memory_->stored;
    }
    return NotifyPreferences::defaults(domain::AppCalendar::current().timeZoneID);
}

std::optional<NotifyPreferences> NotifyPrefStore::storedPreferences() const {
    auto database = databaseProvider_();
    if (!database)
        return std::nullopt;
    auto row = readRow(*database);
    if (!row)
        return std::nullopt;
    return NotifyPreferences::fromPref(*row);
}

bool NotifyPrefStore::hasPendingUpload() const {
    auto database = databaseProvider_();
    if (!database)
        return false;
    auto row = readRow(*database);
    return row && row->dirty;
}

bool NotifyPrefStore::save(const NotifyPreferences& preferences) {
    {
        std::lock_guard guard(memory_->lock);
        memory_->stored = preferences;
    }
    auto database = databaseProvider_();
    if (!database)
        return false;
    // Read once, so the row's stamp and a recorded failure carry the same time.
    const std::int64_t now = nowProvider_();
    try {
        database->transaction([&](db::KXDB& db) {
            // Reading inside the transaction ties the new rev to the row being replaced: a stored
            // rev of 4 becomes 5, and a first row starts at 0. Columns that copy does not touch
            // keep their stored values.
            auto stored = db.nt().notifyPref();
            db::NotifyPref row = stored.value_or(newSingleton());
            preferences.copy(row);
            row.updatedMs = now;
            row.dirty = true;
            row.rev = stored ? stored->rev + 1 : 0;
            db.nt().saveNotifyPref(row);
        });
    } catch (const std::exception&) {
        recordNotifyWriteFailure(*database, now, "notify_pref");
        return false;
    }
    return true;
}

void NotifyPrefStore::markUploaded() {
    auto database = databaseProvider_();
    if (!database)
        return;
    try {
        database->execute("UPDATE notify_pref SET dirty = 0 WHERE singleton = 1");
    } catch (const std::exception&) {
        // The row stays marked; the next upload clears it.
    }
}

NotifyPreferences NotifyPrefStore::mergeRemote(const NotifyPreferences& remote,
                                               std::int64_t remoteUpdatedMs) {
    auto database = databaseProvider_();
    if (!database)
        return remote;
    auto stored = readRow(*database);
    // A tie keeps the row: with 2000 stored, a copy stamped 2000 is ignored and one stamped 2001
    // is taken in.
    if (stored && stored->updatedMs >= remoteUpdatedMs)
        return NotifyPreferences::fromPref(*stored);
    db::NotifyPref row = stored.value_or(newSingleton());
    remote.copy(row);
    // Keeps the sender's time rather than the local clock, so the same copy arriving again no
    // longer counts as newer.
    row.updatedMs = remoteUpdatedMs;
    row.dirty = false;
    row.rev = stored ? stored->rev + 1 : 0;
    try {
        database->nt().saveNotifyPref(row);
    } catch (const std::exception&) {
        // The next newer copy is taken in again.
    }
    return remote;
}

} // namespace zentrova::store
