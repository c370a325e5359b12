#pragma once
// Where each account's database file lives and what it is called, how its folder and file are
// prepared and protected, and where the copies taken before schema migrations go. Every default
// folder comes from the file-location guard, which keeps test processes away from the user's files.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zentrova::db {

struct KXDBLocation {
    static constexpr const char* defaultAppFolder = "Zentrova";
    static constexpr const char* defaultFileName = "kx.sqlite3";

    /// "kx-" + the first 24 hex digits of SHA-256("<len>:<serverURL>|<len>:<accountID>") + ".sqlite3",
    /// lengths in UTF-8 bytes; both texts are hashed unchanged. Never fails.
    static std::string databaseFileName(const std::string& accountID, const std::string& serverURL);

    /// The user's Application Support folder, from the file-location guard (created when missing).
    static std::filesystem::path defaultApplicationSupportBase();

    /// base / appFolder, created (with its parents), excluded from backup and set to mode 0700 (best
    /// effort). `baseDirectory` defaults to the Application Support base. Throws file-system errors.
    static std::filesystem::path
    applicationSupportDirectory(const std::string& appFolder,
                                const std::optional<std::filesystem::path>& baseDirectory = std::nullopt);

    /// The prepared application folder with `fileName` appended.
    static std::filesystem::path
    databaseURL(const std::string& appFolder, const std::string& fileName,
                const std::optional<std::filesystem::path>& baseDirectory = std::nullopt);

    /// Before opening: creates the file's parent folder (throws on failure); an existing file is
    /// excluded from backup and set to mode 0600 (best effort).
    static void prepareDatabaseFile(const std::filesystem::path& file);

    /// Before SQLite may create the database (or a copy) at `file`: makes it an empty file of mode
    /// 0600, whatever the umask, when nothing is there. SQLite gives the -wal, -shm and -journal files
    /// it makes beside a database the database file's mode, so those are owner-only from the start as
    /// well, and it takes an empty file for a new database. Whatever is there already (a link
    /// included) is left as it is. Throws platform::FileError.
    static void createDatabaseFile(const std::filesystem::path& file);

    /// After opening: sets the file to mode 0600; failures are ignored.
    static void secureDatabaseFile(const std::filesystem::path& file);

    /// Marks a file or folder as excluded from device backups. Linux backup tools share no such
    /// mark, so this succeeds without doing anything.
    static void excludeFromBackup(const std::filesystem::path& path);

    /// The copy taken before migration `version` of the database at `database`, in the same folder
    /// and named after that database ("<stem>.pre-000N.sqlite3"), so that the accounts of one folder
    /// never share a backup ("kx.sqlite3" keeps "kx.pre-000N.sqlite3").
    static std::filesystem::path backupURL(const std::filesystem::path& database, std::int32_t version);

    /// Removes the temporaries under which copies of `backup` were being written (hidden names
    /// beside it, as `platform::Files::temporaryPathFor` gives them) and whose writer is gone: a
    /// writer holds a lock on its temporary until the copy is renamed into place, and a kill or a
    /// crash lets it go. Never throws; returns how many files it removed.
    static std::size_t removeAbandonedBackupCopies(const std::filesystem::path& backup);

    /// Deletes the database at `database` for good together with its write-ahead log, shared-memory
    /// and journal files and every pre-migration copy taken of it (or left unfinished). Returns whether
    /// anything was removed. Throws file-system errors; the database must be closed first.
    static bool removeDatabaseFiles(const std::filesystem::path& database);
};

} // namespace zentrova::db
