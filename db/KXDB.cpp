#include "db/KXDB.hpp"

#include "db/Core/KXDBLocation.hpp"
#include "db/Repositories/CARepository.hpp"
#include "db/Repositories/CVRepository.hpp"
#include "db/Repositories/IDRepository.hpp"
#include "db/Repositories/NTRepository.hpp"
#include "db/Repositories/PLRepository.hpp"
#include "db/Repositories/PRRepository.hpp"
#include "db/Repositories/SCRepository.hpp"
#include "db/Repositories/STRepository.hpp"
#include "db/Repositories/SYRepository.hpp"
#include "db/Repositories/USRepository.hpp"
#include "db/Schema/KXDBMigrator.hpp"
#include "db/Schema/KXDBSchema.hpp"
#include "db/Seeds/KXDBSeeder.hpp"
#include "db/Visibility/KXVisibility.hpp"
#include "platform/FileDescriptor.hpp"
#include "platform/Files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::db {

namespace fs = std::filesystem;

namespace {

/// The migration before which a database at stored version `version` is copied, if any.
std::optional<std::int32_t> migrationBackedUpAt(std::int64_t version) {
    switch (version) {
    case 3:
        return 4;
    case 4:
        return 5;
    case 7:
        return 8;
    default:
        return std::nullopt;
    }
}

std::function<void()>& copyProgressHook() {
    static std::function<void()> hook;
    return hook;
}

std::function<void()>& copyTemporaryHook() {
    static std::function<void()> hook;
    return hook;
}

/// Runs the copy's statement with the tests' progress hook, if any, installed on the connection.
void runCopyStatement(SQLiteConnection& connection, const fs::path& target) {
    auto& hook = copyProgressHook();
    if (hook)
        sqlite3_progress_handler(
            connection.handle(), 100,
            [](void* context) {
                (*static_cast<std::function<void()>*>(context))();
                return 0;
            },
            &hook);
    try {
        // VACUUM INTO takes its target as a bound value, like every other value.
        connection.execute("VACUUM INTO ?", {SQLiteValue(target.string())});
    } catch (...) {
        sqlite3_progress_handler(connection.handle(), 0, nullptr, nullptr);
        throw;
    }
    sqlite3_progress_handler(connection.handle(), 0, nullptr, nullptr);
}

[[noreturn]] void throwFileError(const fs::path& path, const char* operation) {
    const int cause = errno;
    throw platform::FileError(platform::FileError::codeFor(cause), path, cause, operation);
}

/// True when `path` names the file open at `descriptor`.
bool namesFile(const fs::path& path, int descriptor) {
    struct stat named {};
    struct stat open {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(descriptor, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

/// Makes the copy's temporary at `partial`: 0600 and locked by the descriptor returned before any
/// other open can find it, since another open's sweep removes every temporary no writer locks. The
/// file is made unnamed in the folder, locked, and only then linked to its name. Where the folder's
/// file system makes no unnamed files it is made under its name; a sweep that took it there before
/// the lock fails the copy, which would otherwise go on into a file SQLite makes anew, unlocked,
/// and that the sync below never reaches. An unnamed file gets its name through /proc/self/fd, so
/// where /proc is not mounted the file is made under its name too.
int createLockedTemporary(const fs::path& partial) {
    bool unnamed = ::access("/proc/self/fd", X_OK) == 0;
    int descriptor =
        unnamed ? ::open(partial.parent_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
    if (!unnamed || (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR))) {
        unnamed = false;
        descriptor = ::open(partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    platform::FileDescriptor file(descriptor);
    if (file.get() < 0)
        throwFileError(partial, "create");
    try {
        if (copyTemporaryHook())
            copyTemporaryHook()();
        // A umask that narrows even the owner's bits would leave SQLite a file it cannot write.
        if (::fchmod(file.get(), 0600) != 0 || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            throwFileError(partial, "lock");
        if (unnamed) {
            const std::string self = "/proc/self/fd/" + std::to_string(file.get());
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, partial.c_str(), AT_SYMLINK_FOLLOW) != 0)
                throwFileError(partial, "link");
        } else if (!namesFile(partial, file.get())) {
            errno = ENOENT;
            throwFileError(partial, "lock");
        }
    } catch (...) {
        if (!unnamed) {
            std::error_code ignored;
            fs::remove(partial, ignored);
        }
        throw;
    }
    return file.release();
}

/// Writes the copy of the connection's database to `backup`: under a temporary name beside it (0600,
/// locked before it has that name and while it is written, so a later open removes it only once its
/// writer is gone), synced, and renamed into place whole, the folder synced after. A copy another
/// open put there first is kept.
void writeBackupCopy(SQLiteConnection& connection, const fs::path& backup) {
    const fs::path partial = platform::Files::temporaryPathFor(backup);
    platform::FileDescriptor file(createLockedTemporary(partial));
    auto discard = [&] {
        std::error_code ignored;
        fs::remove(partial, ignored);
        fs::remove(partial.string() + "-journal", ignored);
    };
    try {
        // VACUUM INTO writes into an empty file as into a new one, and does not sync it.
        runCopyStatement(connection, partial);
        if (::fsync(file.get()) != 0)
            throwFileError(partial, "fsync");
    } catch (...) {
        discard();
        throw;
    }
    try {
        platform::Files::renameNoReplace(partial, backup);
    } catch (const platform::FileError& error) {
        discard();
        if (error.code != platform::FileError::Code::alreadyExists)
            throw;
    }
    platform::Files::syncDirectory(backup.parent_path());
}

std::int32_t storedVersion(SQLiteConnection& connection) {
    return static_cast<std::int32_t>(connection.scalarInt64("PRAGMA user_version").value_or(0));
}

} // namespace

KXDB::KXDB(KXDBConfiguration configuration)
    : configuration_(std::move(configuration)) {
    open();
}

KXDB::KXDB(const fs::path& url, bool readOnly, bool allowNewerSchemaReadOnly)
    : KXDB(KXDBConfiguration{url, readOnly, true, allowNewerSchemaReadOnly,
                             KXDBConfiguration::defaultBusyTimeoutMs}) {}

KXDB::KXDB()
    : KXDB(KXDBConfiguration{KXDBLocation::applicationSupportDirectory(KXDBLocation::defaultAppFolder) /
                                 KXDBLocation::defaultFileName,
                             false, true, true, KXDBConfiguration::defaultBusyTimeoutMs}) {}

KXDB::~KXDB() = default;

void KXDB::open() {
    const KXDBConfiguration& c = configuration_;
    const std::string path = c.url.string();
    KXDBLocation::prepareDatabaseFile(c.url);

    auto finish = [&] {
        KXDBLocation::excludeFromBackup(c.url);
        KXDBLocation::secureDatabaseFile(c.url);
    };

    if (c.readOnly) {
        connection_ = std::make_unique<SQLiteConnection>(path, true, false, c.busyTimeoutMs);
        state_ = KXDBState::readOnly(KXDBReadOnlyReason::requested());
        finish();
        return;
    }

    const std::int32_t latest = KXDBSchema::latestVersion();
    std::error_code ec;
    if (fs::exists(c.url, ec)) {
        std::unique_ptr<SQLiteConnection> probe;
        try {
            probe = std::make_unique<SQLiteConnection>(path, true, false, c.busyTimeoutMs);
        } catch (const KXDBError&) {
            // A file the probe cannot read is left to the read-write open, which reports it.
        }
        if (probe) {
            std::int32_t version = storedVersion(*probe);
            if (version > latest) {
                if (c.allowNewerSchemaReadOnly) {
                    connection_ = std::move(probe);
                    state_ = KXDBState::readOnly(KXDBReadOnlyReason::newerSchema(version, latest));
                    finish();
                    return;
                }
                throw KXDBError::newerSchema(version, latest);
            }
        }
    }

    if (c.createIfMissing)
        KXDBLocation::createDatabaseFile(c.url);
    auto connection = std::make_unique<SQLiteConnection>(path, false, c.createIfMissing, c.busyTimeoutMs);
    std::int32_t version = storedVersion(*connection);
    if (version > latest) {
        connection->close();
        if (!c.allowNewerSchemaReadOnly)
            throw KXDBError::newerSchema(version, latest);
        connection_ = std::make_unique<SQLiteConnection>(path, true, false, c.busyTimeoutMs);
        state_ = KXDBState::readOnly(KXDBReadOnlyReason::newerSchema(version, latest));
        finish();
        return;
    }

    connection_ = std::move(connection);
    try {
        if (auto migration = migrationBackedUpAt(version))
            backUpBeforeMigration(*migration);
        KXDBMigrator::migrate(*connection_);
        KXDBSeeder::seed(*connection_);
    } catch (...) {
        connection_->close();
        throw;
    }
    state_ = KXDBState::readWrite();
    finish();
}

void KXDB::backUpBeforeMigration(std::int32_t migration) {
    fs::path backup = KXDBLocation::backupURL(configuration_.url, migration);
    std::error_code ec;
    // A copy is renamed into place only when whole, so one there is one to keep; what a copy stopped
    // by a kill or a crash left is a temporary beside it, removed here before the copy is made again.
    if (!fs::exists(backup, ec)) {
        KXDBLocation::removeAbandonedBackupCopies(backup);
        writeBackupCopy(*connection_, backup);
    }
    KXDBLocation::excludeFromBackup(backup);
    KXDBLocation::secureDatabaseFile(backup);
}

void KXDB::setCopyProgressHookForTesting(std::function<void()> hook) {
    copyProgressHook() = std::move(hook);
}

void KXDB::setCopyTemporaryHookForTesting(std::function<void()> hook) {
    copyTemporaryHook() = std::move(hook);
}

std::int32_t KXDB::schemaVersion() {
    try {
        return static_cast<std::int32_t>(connection_->scalarInt64("PRAGMA user_version").value_or(0));
    } catch (const KXDBError&) {
        return 0;
    }
}

void KXDB::requireWritable() const {
    if (state_.isReadOnly())
        throw KXDBError::readOnly();
}

void KXDB::execute(const std::string& sql, const std::vector<SQLiteValue>& values) {
    requireWritable();
    connection_->execute(sql, values);
}

void KXDB::executeBinding(const std::string& sql, std::span<const SQLiteValue* const> values) {
    requireWritable();
    connection_->executeBinding(sql, values);
}

std::int64_t KXDB::executeCountingChanges(const std::string& sql, const std::vector<SQLiteValue>& values) {
    requireWritable();
    return connection_->executeCountingChanges(sql, values);
}

void KXDB::executeScript(const std::string& script) {
    requireWritable();
    connection_->executeScript(script);
}

std::vector<SQLiteRow> KXDB::query(const std::string& sql, const std::vector<SQLiteValue>& values) {
    return connection_->query(sql, values);
}

void KXDB::forEachRow(const std::string& sql, const std::vector<SQLiteValue>& values,
                      const std::function<void(SQLiteRow&)>& each) {
    connection_->forEachRow(sql, values, each);
}

std::optional<SQLiteRow> KXDB::queryOne(const std::string& sql, const std::vector<SQLiteValue>& values) {
    return connection_->queryOne(sql, values);
}

std::optional<std::int64_t> KXDB::scalarInt64(const std::string& sql,
                                              const std::vector<SQLiteValue>& values) {
    return connection_->scalarInt64(sql, values);
}

std::optional<std::string> KXDB::scalarText(const std::string& sql, const std::vector<SQLiteValue>& values) {
    return connection_->scalarText(sql, values);
}

CVRepository KXDB::cv() {
    return CVRepository(*this);
}
CARepository KXDB::ca() {
    return CARepository(*this);
}
IDRepository KXDB::id() {
    return IDRepository(*this);
}
PRRepository KXDB::pr() {
    return PRRepository(*this);
}
SCRepository KXDB::sc() {
    return SCRepository(*this);
}
NTRepository KXDB::nt() {
    return NTRepository(*this);
}
STRepository KXDB::st() {
    return STRepository(*this);
}
PLRepository KXDB::pl() {
    return PLRepository(*this);
}
SYRepository KXDB::sy() {
    return SYRepository(*this);
}
USRepository KXDB::us() {
    return USRepository(*this);
}
KXVisibility KXDB::visibility() {
    return KXVisibility(*this);
}

void KXDB::close() {
    connection_->close();
}

} // namespace zentrova::db
