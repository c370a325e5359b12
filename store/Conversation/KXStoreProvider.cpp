/*
 * Keeps one account database as the current one and hands it out as a shared pointer. A successful
 * open puts the store and its identity in place together and closes the store before it; close,
 * logout and a matching deleteStore clear both. One lock guards the pair. logout and deleteStore
 * hold it until file removal has finished, so an open through this provider cannot slip in
 * between.
 */
#include "store/Conversation/KXStoreProvider.hpp"

#include "db/Core/KXDBError.hpp"
#include "db/Core/KXDBLocation.hpp"
#include "db/KXDB.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"

#include <exception>
#include <system_error>

namespace zentrova::store {

namespace fs = std::filesystem;

KXStoreProvider::KXStoreProvider(std::optional<fs::path> applicationSupportBase, std::string appFolder,
                                 kit::PeltoDiagnostics& diagnostics)
    : applicationSupportBase_(std::move(applicationSupportBase))
    , appFolder_(std::move(appFolder))
    , diagnostics_(&diagnostics) {}

// The location guard is consulted only on the first call; the base directory chosen then stays for
// the life of the process.
KXStoreProvider& KXStoreProvider::shared() {
    static KXStoreProvider provider(domain::FileLocationGuard::isActive()
                                        ? std::optional<fs::path>(domain::FileLocationGuard::url(
                                              domain::SearchPathDirectory::applicationSupport, true))
                                        : std::nullopt,
                                    db::KXDBLocation::defaultAppFolder, kit::PeltoDiagnostics::shared());
    return provider;
}

// The caller shares ownership, so the object outlives a later close or account switch, but its
// connection may by then be closed.
std::shared_ptr<db::KXDB> KXStoreProvider::current() const {
    std::lock_guard guard(lock_);
    return store_;
}

std::optional<KXStoreIdentity> KXStoreProvider::identity() const {
    std::lock_guard guard(lock_);
    return storeIdentity_;
}

fs::path KXStoreProvider::databaseURL(const std::string& accountID, const std::string& serverURL,
                                      const std::string& appFolder,
                                      const std::optional<fs::path>& baseDirectory) {
    return db::KXDBLocation::applicationSupportDirectory(appFolder, baseDirectory) /
           db::KXDBLocation::databaseFileName(accountID, serverURL);
}

std::shared_ptr<db::KXDB> KXStoreProvider::open(const std::string& accountID, const std::string& serverURL) {
    std::lock_guard guard(lock_);
    KXStoreIdentity wanted{accountID, serverURL};
    // A store whose connection was closed elsewhere is not reused, even for the same identity; a
    // new one is opened in its place.
    if (store_ && storeIdentity_ == wanted && !store_->connection().isClosed())
        return store_;
    std::shared_ptr<db::KXDB> opened;
    try {
        auto url = databaseURL(accountID, serverURL, appFolder_, applicationSupportBase_);
        opened = std::make_shared<db::KXDB>(db::KXDBConfiguration{.url = url,
                                                                  .readOnly = false,
                                                                  .createIfMissing = true,
                                                                  .allowNewerSchemaReadOnly = true,
                                                                  .busyTimeoutMs = 5000});
    } catch (...) {
        // Nothing has been swapped yet, so the previous store and identity stay current while the
        // caller gets null.
        recordOpenFailure(std::current_exception());
        return nullptr;
    }
    auto previous = std::exchange(store_, opened);
    storeIdentity_ = std::move(wanted);
    if (previous)
        previous->close();
    return opened;
}

void KXStoreProvider::close() {
    std::shared_ptr<db::KXDB> taken;
    {
        std::lock_guard guard(lock_);
        // Only the handover needs the lock; the database is closed after it is released, so
        // current and identity do not wait for that.
        taken = std::exchange(store_, nullptr);
        storeIdentity_.reset();
    }
    if (taken)
        taken->close();
}

void KXStoreProvider::logout() {
    std::lock_guard guard(lock_);
    auto taken = std::exchange(store_, nullptr);
    auto identity = std::exchange(storeIdentity_, std::nullopt);
    // The connection is closed before its files are removed. Without an identity there is no path
    // to derive, so nothing is deleted.
    if (taken)
        taken->close();
    if (identity)
        removeFiles(*identity);
}

void KXStoreProvider::deleteStore(const std::string& accountID, const std::string& serverURL) {
    std::lock_guard guard(lock_);
    KXStoreIdentity identity{accountID, serverURL};
    // Only a matching open store is closed; another account's store stays open, while the named
    // account's files are removed in either case.
    if (storeIdentity_ == identity) {
        auto taken = std::exchange(store_, nullptr);
        storeIdentity_.reset();
        if (taken)
            taken->close();
    }
    removeFiles(identity);
}

void KXStoreProvider::removeFiles(const KXStoreIdentity& identity) const {
    fs::path url;
    try {
        url = databaseURL(identity.accountID, identity.serverURL, appFolder_, applicationSupportBase_);
    } catch (...) {
        return;
    }
    // The pre-migration copies go too: one account's data must not outlive its sign-out.
    try {
        db::KXDBLocation::removeDatabaseFiles(url);
    } catch (...) {
        // Each file is still tried on its own when the shared removal stops at one.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            // The error code overload does not throw on a file that cannot be removed, so the loop
            // goes on to the next suffix. For a path ending in "a.db" it tries "a.db", "a.db-wal",
            // "a.db-shm" and "a.db-journal".
            std::error_code ignored;
            fs::remove(fs::path(url.string() + suffix), ignored);
        }
    }
}

void KXStoreProvider::recordOpenFailure(const std::exception_ptr& error) {
    auto event = kit::PeltoDiagnosticEvent::make(openFailureEventKind);
    event.errorDomain = "KXDB";
    try {
        // Rethrown to recover the concrete type. The code field holds either an SQLite code or a
        // migration version: a migration that failed at version 7 is recorded as 7.
        std::rethrow_exception(error);
    } catch (const db::KXDBError& failure) {
        if (const auto* sqlite = failure.as<db::KXDBError::Sqlite>())
            event.errorCode = sqlite->code;
        else if (const auto* migration = failure.as<db::KXDBError::MigrationFailed>())
            event.errorCode = migration->version;
    } catch (...) {
        // Any other failure is recorded without an error code.
    }
    diagnostics_->record(std::move(event));
}

} // namespace zentrova::store
