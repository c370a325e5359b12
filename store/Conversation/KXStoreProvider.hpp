#pragma once
// The process's one store provider: which account database is open now. Stores ask it at every
// operation and keep no database of their own, so signing out or switching accounts takes effect at
// once. Whoever opens and closes the account database installs it here.

#include <memory>
#include <mutex>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class KXStoreProvider {
public:
    KXStoreProvider() = default;
    KXStoreProvider(const KXStoreProvider&) = delete;
    KXStoreProvider& operator=(const KXStoreProvider&) = delete;

    static KXStoreProvider& shared();

    /// The open database of the signed-in account, or null when none is open. Any thread.
    std::shared_ptr<db::KXDB> current() const;
    /// Installs the open database (null when the account signs out or the database closes).
    void setCurrent(std::shared_ptr<db::KXDB> database);

private:
    mutable std::mutex lock_;
    std::shared_ptr<db::KXDB> current_;
};

} // namespace zentrova::store
