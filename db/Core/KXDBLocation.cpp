/*
 * Names, prepares and deletes the files that make up one account's database. A path is built from
 * the application folder and a hashed file name; the file is then prepared, created empty with
 * owner-only access, and has its mode set again once opened. Creating folders and files reports
 * failures by throwing, while tightening modes is best effort. Deletion derives the same backup
 * names again, so the naming rules here must stay the same for old files to be found.
 */
#include "db/Core/KXDBLocation.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Files.hpp"
#include "platform/crypto/Digest.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::db {

namespace fs = std::filesystem;

namespace {

/// The migrations before which the facade takes a copy of the database.
constexpr std::int32_t backedUpMigrations[] = {4, 5, 8};

// Replaces all permission bits, not just adding some, and drops any error; a missing path is thus
// simply left alone.
void setModeQuietly(const fs::path& path, fs::perms mode) {
    std::error_code ignored;
    fs::permissions(path, mode, fs::perm_options::replace, ignored);
}

} // namespace

std::string KXDBLocation::databaseFileName(const std::string& accountID, const std::string& serverURL) {
    // The lengths keep the two parts apart. Without them server "a|b" with account "c" and server
    // "a" with account "b|c" would both give "a|b|c"; with them the keys are "3:a|b|1:c" and
    // "1:a|3:b|c".
    std::string key = std::to_string(serverURL.size()) + ":" + serverURL + "|" +
                      std::to_string(accountID.size()) + ":" + accountID;
    auto digest = platform::Digest::sha256(key);
    std::string hex;
    // Two hex digits and the terminating null.
    char buffer[3];
    for (auto byte : digest) {
        std::snprintf(buffer, sizeof buffer, "%02x", byte);
        hex += buffer;
    }
    // 24 digits keep 96 bits of the digest. Changing the key format or this cut gives every
    // account a new name, and its existing database would no longer be opened.
    return "kx-" + hex.substr(0, 24) + ".sqlite3";
}

fs::path KXDBLocation::defaultApplicationSupportBase() {
    return domain::FileLocationGuard::url(domain::SearchPathDirectory::applicationSupport, true);
}

fs::path KXDBLocation::applicationSupportDirectory(const std::string& appFolder,
                                                   const std::optional<fs::path>& baseDirectory) {
    fs::path base = baseDirectory ? *baseDirectory : defaultApplicationSupportBase();
    fs::path folder = base / appFolder;
    platform::Files::createDirectories(folder, 0700);
    excludeFromBackup(folder);
    // Set again because the folder may already have existed with a wider mode.
    setModeQuietly(folder, fs::perms::owner_all);
    return folder;
}

fs::path KXDBLocation::databaseURL(const std::string& appFolder, const std::string& fileName,
                                   const std::optional<fs::path>& baseDirectory) {
    return applicationSupportDirectory(appFolder, baseDirectory) / fileName;
}

void KXDBLocation::prepareDatabaseFile(const fs::path& file) {
    fs::path parent = file.parent_path();
    if (!parent.empty())
        platform::Files::createDirectories(parent, 0700);
    // A failed check counts as no file, so preparation goes on.
    std::error_code ec;
    if (fs::exists(file, ec))
        excludeFromBackup(file);
    setModeQuietly(file, fs::perms::owner_read | fs::perms::owner_write);
}

void KXDBLocation::createDatabaseFile(const fs::path& file) {
    // O_EXCL makes checking and creating one step, so a file that appears in between is not
    // overwritten.
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        if (errno == EEXIST)
            return;
        const int cause = errno;
        throw platform::FileError(platform::FileError::codeFor(cause), file, cause, "create");
    }
    // A umask that narrows even the owner's bits would leave SQLite a file it cannot write.
    const bool owned = ::fchmod(descriptor, 0600) == 0;
    // Saved before close(), which may change errno; it is used only when fchmod() failed.
    const int cause = errno;
    ::close(descriptor);
    if (!owned)
        throw platform::FileError(platform::FileError::codeFor(cause), file, cause, "set mode");
}

void KXDBLocation::secureDatabaseFile(const fs::path& file) {
    setModeQuietly(file, fs::perms::owner_read | fs::perms::owner_write);
}

void KXDBLocation::excludeFromBackup(const fs::path&) {}

fs::path KXDBLocation::backupURL(const fs::path& database, std::int32_t version) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", static_cast<int>(version));
    // stem() drops only the last extension: version 4 of "kx.sqlite3" becomes
    // "kx.pre-0004.sqlite3".
    return database.parent_path() / (database.stem().string() + ".pre-" + number + ".sqlite3");
}

std::size_t KXDBLocation::removeAbandonedBackupCopies(const fs::path& backup) {
    // "." + the copy's name + "." + a UUID + ".tmp", and SQLite's journal beside such a file.
    const std::string prefix = "." + backup.filename().string() + ".";
    constexpr std::size_t uuidLength = 36;
    std::size_t removed = 0;
    std::error_code ec;
    // A folder that cannot be read ends the loop at once, with a count of 0.
    for (fs::directory_iterator it(backup.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The 4 is the length of ".tmp". For "kx.pre-0004.sqlite3" the prefix has 21 characters,
        // so a name needs at least 61; this also keeps the substr() below within the name. The 36
        // characters between are not checked to be a UUID.
        if (!name.starts_with(prefix) || name.size() < prefix.size() + uuidLength + 4)
            continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size() + uuidLength);
        if (rest != ".tmp" || !it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        // The descriptor serves only to take the lock, which goes again when it is closed.
        const int file = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (file < 0)
            continue;
        // A writer still at work holds the lock; only what a gone writer left is removed.
        if (::flock(file, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            removed += fs::remove(it->path(), ignored) ? 1 : 0;
            // The journal's own name fails the ".tmp" test above, so it is removed here, together
            // with its temporary.
            removed += fs::remove(it->path().string() + "-journal", ignored) ? 1 : 0;
        }
        ::close(file);
    }
    return removed;
}

bool KXDBLocation::removeDatabaseFiles(const fs::path& database) {
    bool removed = false;
    const std::string base = database.string();
    // The removal stands left of `||` so that it runs even when `removed` is already true; the
    // other way round, everything after the first deleted file would be skipped.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        removed = platform::Files::remove(base + suffix) || removed;
    // Only versions in this list are looked for, so one dropped from it would leave its old copies
    // on disk.
    for (std::int32_t version : backedUpMigrations) {
        fs::path backup = backupURL(database, version);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            removed = platform::Files::remove(backup.string() + suffix) || removed;
        removed = removeAbandonedBackupCopies(backup) > 0 || removed;
    }
    return removed;
}

} // namespace zentrova::db
