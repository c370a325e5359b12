#pragma once
// The user's notification preferences in the account database's one notify_pref row: local saves are
// marked for upload, a newer copy from another device is taken in, and the last saved value is kept in
// memory so that the preferences hold while no database is open. No operation throws.

#include "store/Conversation/SliceName.hpp"
#include "store/Notify/NotifyPreferences.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class NotifyPrefStore {
public:
    /// Both callable from any thread.
    using DatabaseProvider = std::function<std::shared_ptr<db::KXDB>()>;
    using Clock = std::function<std::int64_t()>;

    static constexpr SliceName slice = SliceName::mute;

    NotifyPrefStore(DatabaseProvider databaseProvider, Clock now);
    NotifyPrefStore(std::shared_ptr<db::KXDB> database, Clock now);

    /// The row's preferences; without a readable row the last value saved here, else the defaults in
    /// the system's time zone.
    NotifyPreferences load() const;
    std::optional<NotifyPreferences> storedPreferences() const;
    bool hasPendingUpload() const;
    /// Remembers the value in memory first, then writes the row in one transaction (rev raised, dirty,
    /// stamped now). A failed write leaves a "db_write_failed" diagnostics event and answers false.
    bool save(const NotifyPreferences& preferences);
    void markUploaded();
    /// Takes in another device's copy when it is strictly newer than the row (stored clean); the
    /// preferences in force afterwards.
    NotifyPreferences mergeRemote(const NotifyPreferences& remote, std::int64_t remoteUpdatedMs);

private:
    struct Memory {
        std::mutex lock;
        std::optional<NotifyPreferences> stored;
    };

    DatabaseProvider databaseProvider_;
    Clock nowProvider_;
    std::shared_ptr<Memory> memory_ = std::make_shared<Memory>();
};

} // namespace zentrova::store
