#pragma once
// The process's one store provider: which account database is open now. It maps an account identity
// to one file in the application's data folder, keeps at most one database open, hands it to every
// store (stores ask at every operation and keep no database of their own, so signing out or
// switching accounts takes effect at once) and closes or deletes it when the account signs out.

#include "store/Conversation/KXStoreIdentity.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zentrova::db {
class KXDB;
}
namespace zentrova::kit {
class PeltoDiagnostics;
}

namespace zentrova::store {

class KXStoreProvider {
public:
    /// The diagnostics kind of a failed open.
    static constexpr const char* openFailureEventKind = "db_open_failed";

    /// `applicationSupportBase` replaces the user's data folder when set; `diagnostics` must outlive
    /// the provider.
    KXStoreProvider(std::optional<std::filesystem::path> applicationSupportBase, std::string appFolder,
                    kit::PeltoDiagnostics& diagnostics);
    KXStoreProvider(const KXStoreProvider&) = delete;
    KXStoreProvider& operator=(const KXStoreProvider&) = delete;

    /// The process's provider: the guarded data folder in a test process, "Zentrova" as folder and
    /// the shared diagnostics recorder.
    static KXStoreProvider& shared();

    /// The open database of the signed-in account, or null when none is open. Any thread.
    std::shared_ptr<db::KXDB> current() const;
    std::optional<KXStoreIdentity> identity() const;

    /// The database of the identity: the open one while its connection is live, otherwise a newly
    /// opened one that replaces (and then closes) the open one. Null when the folder or the file
    /// cannot be opened; that leaves the open database current and records one "db_open_failed"
    /// event. A file of a newer schema opens read-only. The lock is held for the whole open, the
    /// migration included.
    std::shared_ptr<db::KXDB> open(const std::string& accountID, const std::string& serverURL);
    /// Forgets and closes the open database; its files stay.
    void close();
    /// Forgets and closes the open database and deletes every file of its identity.
    void logout();
    /// Deletes every file of the identity, closing its database first when it is the open one.
    void deleteStore(const std::string& accountID, const std::string& serverURL);

    /// Where the identity's database lives (the folder is created). Throws the folder's error.
    static std::filesystem::path databaseURL(const std::string& accountID, const std::string& serverURL,
                                             const std::string& appFolder,
                                             const std::optional<std::filesystem::path>& baseDirectory);

private:
    void recordOpenFailure(const std::exception_ptr& error);
    void removeFiles(const KXStoreIdentity& identity) const;

    mutable std::mutex lock_;
    std::shared_ptr<db::KXDB> store_;
    std::optional<KXStoreIdentity> storeIdentity_;
    std::optional<std::filesystem::path> applicationSupportBase_;
    std::string appFolder_;
    kit::PeltoDiagnostics* diagnostics_;
};

} // namespace zentrova::store
