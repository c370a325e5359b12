#pragma once
// The purged-session tombstones in the account database: one tombstone row per purged session, and
// each purge projected onto its conversation's state (the purged flag). A carrier of `PurgedSessions`;
// `importLegacy` moves the earlier application's purged ids into the database and `reprojectAll`
// applies every stored tombstone again to conversations that arrived after their purge.
//
// A change whose database write fails is logged and kept pending in memory; the next `add`, `remove`
// or `reprojectAll` over the same database writes it before its own work, so a purge or a restore the
// cache already shows reaches the table unless the process ends first.

#include "kit/Prefs/PurgedSessions.hpp"
#include "store/Import/LegacyImport.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class SessionTombstoneDB final : public kit::SessionTombstoneCarrier {
public:
    using Clock = std::function<std::int64_t()>;

    /// The `entity` of every tombstone row this store writes or reads.
    static constexpr std::string_view entity = "session";
    static constexpr std::string_view importName = "purged-sessions";
    /// The marker that says the earlier application had already run its purge migration.
    static constexpr std::string_view launchMigrationName = "purge-launch-migration";
    /// How long a tombstone row lives after its purge: 3650 days.
    static constexpr std::int64_t retentionMs = 315'360'000'000;
    static std::vector<std::string> legacyKeys();

    /// Loads the tombstoned ids; a failing read leaves the set empty. `database` outlives the store.
    SessionTombstoneDB(db::KXDB& database, Clock now);
    SessionTombstoneDB(const SessionTombstoneDB&) = delete;
    SessionTombstoneDB& operator=(const SessionTombstoneDB&) = delete;
    ~SessionTombstoneDB() override;

    kit::SessionIDSet tombstones() const override;
    /// Never fails: a failed write is logged and stays pending (see above); the set shows it at once.
    void add(const kit::SessionIDSet& ids) override;
    void remove(const kit::SessionIDSet& ids) override;
    /// The ids whose last change has not reached the database yet.
    kit::SessionIDSet pendingIDs() const;

    /// Writes the pending changes of every store over `database`; true when none is left.
    static bool flushPending(db::KXDB& database);

    /// Moves the earlier application's purged ids and its purge-migration flag into the database: one
    /// import step ("purged-sessions") that tombstones every id at one time and, for the flag true,
    /// marks the step "purge-launch-migration" done. Throws the framework's errors (rolled back).
    static LegacyImport::Outcome importLegacy(db::KXDB& database, platform::DefaultsStore& defaults,
                                              const std::optional<std::filesystem::path>& backupDirectory,
                                              const Clock& now);

    /// Tombstones every stored session whose conversation is not purged (yet); the number newly
    /// marked purged. Pending changes of the stores over `database` are written first. Throws the
    /// database's errors after rolling back.
    static std::int64_t reprojectAll(db::KXDB& database, const Clock& now);

private:
    /// The cache and the pending changes, shared with the process-wide list of live stores so that a
    /// re-projection can write them; its lock is never held during a database call.
    struct State;

    static std::optional<std::string> resolve(const std::string& sessionID, db::KXDB& database);
    /// One tombstone and its projection onto the session's conversation.
    static void insert(const std::string& sessionID, std::int64_t atMs, db::KXDB& database);
    /// Deletes the tombstone and clears the conversation's purge.
    static void restore(const std::string& sessionID, std::int64_t atMs, db::KXDB& database);
    static std::vector<std::string> storedIDs(db::KXDB& database);

    std::shared_ptr<State> state_;
    Clock now_;
};

} // namespace zentrova::store
