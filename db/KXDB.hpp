#pragma once
// One open account database. Opening runs the file's whole start-up: the folder and file are
// prepared, the schema version is checked against this build (a newer schema opens read-only when
// allowed), a copy is taken before the migrations that ask for one, the schema is migrated, the
// built-in rows are seeded and the file is protected. Afterwards it is every store's entry point:
// writes guarded against a read-only state, plain reads and transactions, all on one connection.
//
// The facade is shared by reference: repositories hold a reference to it and it must outlive them.

#include "db/Core/KXDBConfiguration.hpp"
#include "db/Core/SQLiteConnection.hpp"
#include "db/KXDBState.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zentrova::db {

class CARepository;
class CVRepository;
class IDRepository;
class NTRepository;
class PLRepository;
class PRRepository;
class SCRepository;
class STRepository;
class SYRepository;
class USRepository;
class KXVisibility;

class KXDB {
public:
    /// Opens the database as `configuration` says. Throws the location's file-system errors and
    /// KXDBError (sqlite, migrationVersionInconsistent, newerSchema, the migrator's and the seeder's
    /// errors); no half-open facade is ever returned.
    explicit KXDB(KXDBConfiguration configuration);
    /// Opens `url`, created when missing, busy time-out 5000 ms.
    KXDB(const std::filesystem::path& url, bool readOnly, bool allowNewerSchemaReadOnly);
    /// The default file "kx.sqlite3" in Application Support's "Zentrova" folder, read-write.
    KXDB();
    KXDB(const KXDB&) = delete;
    KXDB& operator=(const KXDB&) = delete;
    ~KXDB();

    SQLiteConnection& connection() { return *connection_; }
    const KXDBConfiguration& configuration() const { return configuration_; }
    const KXDBState& state() const { return state_; }
    bool isReadOnly() const { return state_.isReadOnly(); }
    /// "PRAGMA user_version"; 0 when it cannot be read (also once closed).
    std::int32_t schemaVersion();

    // Writes: KXDBError::readOnly before the connection is touched when the state is read-only.
    void execute(const std::string& sql, const std::vector<SQLiteValue>& values = {});
    /// See SQLiteConnection::executeBinding.
    void executeBinding(const std::string& sql, std::span<const SQLiteValue* const> values);
    std::int64_t executeCountingChanges(const std::string& sql, const std::vector<SQLiteValue>& values = {});
    void executeScript(const std::string& script);
    /// Runs `body(*this)` in a transaction of the connection (nested ones become savepoints).
    template <typename F>
    std::invoke_result_t<F&, KXDB&> transaction(F&& body) {
        requireWritable();
        return connection_->transaction([&]() -> decltype(auto) { return body(*this); });
    }

    // Reads pass straight to the connection in every state.
    std::vector<SQLiteRow> query(const std::string& sql, const std::vector<SQLiteValue>& values = {});
    /// See SQLiteConnection::forEachRow.
    void forEachRow(const std::string& sql, const std::vector<SQLiteValue>& values,
                    const std::function<void(SQLiteRow&)>& each);
    std::optional<SQLiteRow> queryOne(const std::string& sql, const std::vector<SQLiteValue>& values = {});
    std::optional<std::int64_t> scalarInt64(const std::string& sql,
                                            const std::vector<SQLiteValue>& values = {});
    std::optional<std::string> scalarText(const std::string& sql,
                                          const std::vector<SQLiteValue>& values = {});

    // The table families' repositories: a new value over this facade on every access (include the
    // repository's header to use it).
    CVRepository cv();
    CARepository ca();
    IDRepository id();
    PRRepository pr();
    SCRepository sc();
    NTRepository nt();
    STRepository st();
    PLRepository pl();
    SYRepository sy();
    USRepository us();
    KXVisibility visibility();

    /// Closes the connection; closing twice does nothing. The state keeps reading as before.
    void close();

    /// Throws KXDBError::readOnly unless the database is open read-write.
    void requireWritable() const;

    /// For tests: `hook` runs now and then on the opening thread while a pre-migration copy is
    /// written (from SQLite's progress handler), so a test can see the folder as a kill would leave
    /// it. Nothing clears it.
    static void setCopyProgressHookForTesting(std::function<void()> hook);
    /// For tests: `hook` runs on the opening thread once the pre-migration copy's temporary is made
    /// and before it is locked, so a test can sweep the folder as another open would at that moment.
    /// Nothing clears it.
    static void setCopyTemporaryHookForTesting(std::function<void()> hook);

private:
    void open();
    /// Takes the copy before migration `version` unless it exists already.
    void backUpBeforeMigration(std::int32_t version);

    KXDBConfiguration configuration_;
    KXDBState state_;
    std::unique_ptr<SQLiteConnection> connection_;
};

} // namespace zentrova::db
