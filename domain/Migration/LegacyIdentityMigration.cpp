/*
 * Moves the application's stored state from its earlier names to the current ones in three stages:
 * defaults keys, keychain items, then the application data and log folders. Defaults and keychain
 * items go through the same steps: write the value under the new name, read it back, and delete
 * the old one once both are equal. Folders are renamed whole when the target is absent, otherwise
 * merged entry by entry. Failures land in reports instead of stopping the run, so a later launch
 * can pick up what is left. The keychain stage runs once per process, on first demand from a
 * credential store or from the launch run.
 */
#include "domain/Migration/LegacyIdentityMigration.hpp"

#include "domain/Migration/KeychainGuard.hpp"
#include "domain/Migration/KeychainServices.hpp"
#include "domain/Migration/SystemKeychainBackend.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "domain/TestNetworkIsolation.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/Files.hpp"

#include <algorithm>
#include <ctime>
#include <map>
#include <system_error>

namespace zentrova::domain {

namespace fs = std::filesystem;
using platform::DefaultsStore;
using platform::DefaultsValue;

namespace {

// Returns a reference to one function-local static, so the setter and the launch run share the
// same slot, and it is constructed on first use whatever the order of static initialisation.
LegacyIdentityMigration::LaunchObserver& observerSlot() {
    static LegacyIdentityMigration::LaunchObserver observer;
    return observer;
}

// Looks at the entry itself and not at what it points to, so a dangling symbolic link counts as
// present and its name as taken.
bool entryExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

/// A directory itself, not a link to one: merging never follows a link out of the folder.
bool isRealDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

/// The entry names of `dir`, or nothing when it cannot be listed.
std::optional<std::vector<std::string>> listNames(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return std::nullopt;
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::nullopt;
        names.push_back(it->path().filename().string());
    }
    // A failed increment turns the iterator into the end iterator, which ends the loop; the error
    // is then seen here, and a partial listing is not passed off as a complete one.
    if (ec)
        return std::nullopt;
    return names;
}

// A directory that cannot be listed counts as not empty, so the caller keeps it.
bool isEmptyDirectory(const fs::path& dir) {
    auto names = listNames(dir);
    return names && names->empty();
}

std::string errorText(const std::exception& e) {
    return e.what();
}

/// The database base name of a SQLite file or of its -wal/-shm companion.
std::optional<std::string> databaseBase(const std::string& name) {
    auto endsWith = [](const std::string& s, std::string_view suffix) { return s.ends_with(suffix); };
    for (std::string_view suffix : {"-wal", "-shm"}) {
        if (endsWith(name, suffix)) {
            std::string base = name.substr(0, name.size() - suffix.size());
            // "history.sqlite3-wal" loses its 4-character suffix and gives "history.sqlite3";
            // "notes-wal" leaves "notes", which is no database name, so the file is treated as an
            // ordinary one.
            if (endsWith(base, ".sqlite3"))
                return base;
        }
    }
    if (endsWith(name, ".sqlite3"))
        return name;
    return std::nullopt;
}

// Moves the entries of `src` into `dst` and descends where both sides hold a real directory of the
// same name. `relative` is the path from the top folder, empty at the top, and is used only for
// the report. An unreadable `src` is handled as if it had no entries, so nothing in it moves.
void merge(const fs::path& src, const fs::path& dst, const std::string& relative,
           LegacyIdentityMigration::FolderReport& report) {
    std::vector<std::string> names = listNames(src).value_or(std::vector<std::string>{});

    // A database moves with its companions or not at all: a database split between two folders
    // loses its write-ahead log.
    std::vector<std::string> blocked;
    for (const auto& name : names) {
        auto base = databaseBase(name);
        if (!base)
            continue;
        // One taken name in the target blocks the whole group: if `dst` has just "a.sqlite3-shm",
        // then "a.sqlite3" and "a.sqlite3-wal" both stay behind. A companion whose main file is
        // missing from `src` is blocked as well.
        bool clash = entryExists(dst / *base) || entryExists(dst / (*base + "-wal")) ||
                     entryExists(dst / (*base + "-shm")) ||
                     std::find(names.begin(), names.end(), *base) == names.end();
        if (clash)
            blocked.push_back(*base);
    }

    // Directory order is unspecified; sorting makes the order of the moves and of the report
    // repeatable.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        std::string rel = relative.empty() ? name : relative + "/" + name;
        auto base = databaseBase(name);
        if (base && std::find(blocked.begin(), blocked.end(), *base) != blocked.end()) {
            report.conflicts.push_back(rel);
            continue;
        }
        fs::path from = src / name;
        fs::path to = dst / name;
        if (entryExists(to)) {
            if (isRealDirectory(from) && isRealDirectory(to)) {
                merge(from, to, rel, report);
                // A subfolder that still holds conflicts stays, which in turn keeps the top folder
                // from being empty and leads to its being set aside.
                if (isEmptyDirectory(from)) {
                    std::error_code ignored;
                    fs::remove(from, ignored);
                }
            } else {
                report.conflicts.push_back(rel);
            }
            continue;
        }
        try {
            platform::Files::renameNoReplace(from, to);
            report.merged.push_back(rel);
        } catch (const std::exception& e) {
            // The loop goes on with the next entry; a later failure replaces this text.
            report.failure = rel + ": " + errorText(e);
        }
    }
}

// Formats the time in UTC without separators that are awkward in file names. With a four-digit
// year the text has 8 + 1 + 6 + 1 = 16 characters, well within the buffer.
std::string stamp(LegacyIdentityMigration::Date now) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

} // namespace

const std::vector<LegacyIdentityMigration::ServicePair>& LegacyIdentityMigration::keychainPairs() {
    static const std::vector<ServicePair> pairs{
        {"com.brightkeel.PeltoKit", std::string(KeychainServices::credentials)},
        {"com.brightkeel.account-secret.mac", std::string(KeychainServices::macAccountSecret)},
        {"com.brightkeel.watch.direct", std::string(KeychainServices::watchDirect)},
        {"com.brightkeel.pushCleanup", std::string(KeychainServices::pushCleanup)},
        {"dev.brightkeel.replaced-draft-notes", std::string(KeychainServices::replacedDraftNotes)},
    };
    return pairs;
}

void LegacyIdentityMigration::setLaunchObserver(LaunchObserver observer) {
    observerSlot() = std::move(observer);
}

void LegacyIdentityMigration::runAtLaunch(const std::vector<std::string>& appGroupIDs) {
    if (auto& observer = observerSlot())
        observer(appGroupIDs);
    if (TestNetworkIsolation::isTestProcess())
        return;
    // The defaults have their own try block so that a failure there does not keep the keychain and
    // the folders from being migrated.
    try {
        runDefaultsMigration(appGroupIDs);
    } catch (const std::exception&) {
        // A defaults domain that cannot be opened is tried again at the next launch.
    }
    ensureKeychainMigrated();
    // Taken once, so that both folders get the same stamp if they have to be set aside.
    Date now = std::chrono::system_clock::now();
    try {
        auto support = FileLocationGuard::urls(SearchPathDirectory::applicationSupport);
        if (!support.empty())
            migrateFolder(support.front() / legacyAppFolderName, support.front() / appFolderName, now);
        // On Linux the logs live in the product's folder of the state directory.
        auto logs = FileLocationGuard::urls(SearchPathDirectory::logs);
        if (!logs.empty())
            migrateFolder(logs.front() / legacyAppFolderName, logs.front() / appFolderName, now);
    } catch (const std::exception&) {
        // The folders are tried again at the next launch.
    }
}

void LegacyIdentityMigration::runDefaultsMigration(const std::vector<std::string>& appGroupIDs) {
    fs::path directory = FileLocationGuard::defaultsDirectory();
    {
        // The inner scope destroys this store before the first group's store is opened. An
        // exception here or in the loop skips the remaining domains for this launch.
        platform::SystemDefaultsStore store(directory, std::string(applicationDefaultsDomain));
        migrateDefaults(store);
    }
    for (const auto& group : appGroupIDs) {
        platform::SystemDefaultsStore store(directory, group);
        migrateDefaults(store);
    }
}

LegacyIdentityMigration::DefaultsReport LegacyIdentityMigration::migrateDefaults(DefaultsStore& defaults) {
    DefaultsReport report;
    std::map<std::string, DefaultsValue> snapshot;
    // Works from a copy, because the loop below adds and removes keys in the store while it walks
    // them.
    for (const auto& key : defaults.keys())
        if (auto value = defaults.value(key))
            snapshot.emplace(key, std::move(*value));
    if (snapshot.empty())
        return report;
    // Only a boolean true counts as done; a value of another type under this key lets the
    // migration run again.
    if (auto done = snapshot.find(std::string(defaultsDoneKey));
        done != snapshot.end() && done->second.asBool() != nullptr && *done->second.asBool()) {
        report.alreadyDone = true;
        return report;
    }
    for (const auto& [key, value] : snapshot) {
        if (!key.starts_with(legacyDefaultsPrefix))
            continue;
        // "brightkeel.theme" loses its 11-character prefix and becomes "zentrova.theme".
        std::string current = std::string(defaultsPrefix) + key.substr(legacyDefaultsPrefix.size());
        if (snapshot.contains(current)) {
            defaults.remove(key);
            report.newWon.push_back(key);
            continue;
        }
        defaults.set(current, value);
        auto readBack = defaults.value(current);
        if (readBack && *readBack == value) {
            defaults.remove(key);
            report.moved.push_back(key);
        } else {
            // Without this removal the next run would find the bad copy under the current key,
            // take it as the winner and drop the old value.
            defaults.remove(current);
            report.failed.push_back(key);
        }
    }
    // Keys in `newWon` do not count as failures. One failed key leaves the mark unset, so the next
    // launch goes through the domain again.
    if (report.failed.empty())
        defaults.set(defaultsDoneKey, true);
    return report;
}

void LegacyIdentityMigration::ensureKeychainMigrated() {
    (void)processKeychainReport();
}

const LegacyIdentityMigration::KeychainReport& LegacyIdentityMigration::processKeychainReport() {
    // The static's initialiser runs once even with concurrent callers, who wait for it to finish.
    // The system backend must be installed before the first call, since the result is kept for the
    // life of the process. Nothing called from inside the initialiser may come back to this
    // function: re-entering it is undefined behaviour.
    static const KeychainReport report = [] {
        if (TestNetworkIsolation::isTestProcess())
            return KeychainReport{};
        SystemKeychainBackend backend;
        return migrateKeychain(keychainPairs(), backend);
    }();
    return report;
}

LegacyIdentityMigration::KeychainReport
LegacyIdentityMigration::migrateKeychain(const std::vector<ServicePair>& pairs, MigrationKeychain& backend) {
    KeychainReport report;
    for (const auto& [oldService, newService] : pairs) {
        std::vector<KeychainItem> items;
        try {
            items = backend.items(oldService);
        } catch (const std::exception&) {
            // The other services are still tried.
            report.failed.push_back(oldService + "/*");
            continue;
        }
        for (const auto& item : items) {
            std::string key = oldService + "/" + item.ref.account;
            // The old item is deleted only once the current service holds the same bytes.
            auto deleteOld = [&] {
                try {
                    backend.remove(oldService, item.ref);
                } catch (const std::exception&) {
                    // The key then stands in two lists, here and in `migrated` or
                    // `alreadyPresent`. The next run finds equal bytes under the new service and
                    // tries the delete again.
                    report.failed.push_back(key);
                }
            };
            std::optional<std::vector<std::uint8_t>> existing;
            try {
                existing = backend.data(newService, item.ref);
            } catch (const std::exception&) {
                report.failed.push_back(key);
                continue;
            }
            if (existing) {
                if (*existing == item.data) {
                    report.alreadyPresent.push_back(key);
                    deleteOld();
                } else {
                    // Unlike a defaults key that loses, the old item is kept here, because its
                    // bytes differ from those now in use.
                    report.newWon.push_back(key);
                }
                continue;
            }
            std::optional<std::vector<std::uint8_t>> readBack;
            try {
                backend.add(item, newService);
                // If this read throws after a successful add, the copy stays; the next run
                // compares it with the old item like any other existing one.
                readBack = backend.data(newService, item.ref);
            } catch (const std::exception&) {
                report.failed.push_back(key);
                continue;
            }
            if (readBack && *readBack == item.data) {
                report.migrated.push_back(key);
                deleteOld();
            } else {
                try {
                    // A differing copy left under the new service would be counted as `newWon` on
                    // the next run, and the old item would not be carried over.
                    backend.remove(newService, item.ref);
                } catch (const std::exception&) {
                    // The copy that did not read back stays under the new name; the key is reported failed
                    // below and its old item kept, so the next run writes the copy again.
                }
                report.failed.push_back(key);
            }
        }
    }
    return report;
}

LegacyIdentityMigration::FolderReport LegacyIdentityMigration::migrateFolder(const fs::path& from,
                                                                             const fs::path& to, Date now) {
    FolderReport report;
    std::error_code ec;
    if (!fs::is_directory(from, ec))
        return report;
    if (!entryExists(to)) {
        try {
            // A failed rename leaves the old folder in place, and the next launch tries again.
            platform::Files::renameNoReplace(from, to);
            report.moved = true;
        } catch (const std::exception& e) {
            report.failure = errorText(e);
        }
        return report;
    }
    merge(from, to, "", report);
    // A listing that fails is treated like leftovers: the folder is set aside, not removed.
    auto rest = listNames(from);
    if (rest && rest->empty()) {
        std::error_code ignored;
        fs::remove(from, ignored);
        return report;
    }
    std::string backupName = from.filename().string() + ".pre-merge-" + stamp(now);
    try {
        // Once renamed, the folder is no longer found under its old name, so later launches do not
        // merge its leftovers again. If the backup name is taken, the rename fails and the folder
        // stays where it is.
        platform::Files::renameNoReplace(from, from.parent_path() / backupName);
        report.backup = backupName;
    } catch (const std::exception& e) {
        report.failure = "backup: " + errorText(e);
    }
    return report;
}

} // namespace zentrova::domain
