/*
 * Runs named one-time imports that move legacy defaults values and files into the database, around
 * an apply function given by the caller. run finishes a step in a single pass; runDeferred lets
 * apply leave items open and keeps the applied ids and an attempt count in setting rows beside the
 * step's marker until all is placed or the attempts are used up. The order of the stages matters:
 * a backup is written and verified first, then the imported rows and the marker go into one
 * transaction, and the sources are removed only after it. An exception before that last stage
 * therefore leaves the sources for the next run.
 */
#include "store/Import/LegacyImport.hpp"

#include "db/Core/KXDBLocation.hpp"
#include "db/KXDB.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/Log.hpp"
#include "platform/PropertyList.hpp"
#include "platform/SecureRandom.hpp"
#include "store/Conversation/ImportMarkers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <system_error>

namespace zentrova::store {

using db::SQLiteValue;
using platform::DefaultsValue;
namespace fs = std::filesystem;

namespace {

const platform::Logger& logger() {
    static const platform::Logger instance(platform::logSubsystem, "legacy-import");
    return instance;
}

/// The steps that wrote their backup in this process, as "<name>|<directory>".
struct BackedUpSet {
    // Guards items; runDeferred takes it separately for the lookup and for the insertion.
    std::mutex lock;
    std::set<std::string> items;
};

// The set lives as long as the process, so a step that stays deferred writes a fresh backup after
// each restart but not on each run.
BackedUpSet& backedUpThisLaunch() {
    static BackedUpSet instance;
    return instance;
}

// A key or file that yields nothing leaves no entry, so an empty result means there is nothing to
// import. Files are stored under their source name as binary data, beside the defaults values.
LegacyImport::Values gather(const std::vector<std::string>& keys, const LegacyImport::FileSources& files,
                            const platform::DefaultsStore& defaults) {
    LegacyImport::Values values;
    for (const auto& key : keys)
        if (auto value = defaults.value(key))
            values.insert_or_assign(key, std::move(*value));
    for (const auto& [source, path] : files)
        if (auto bytes = platform::Files::read(path))
            values.insert_or_assign(source, DefaultsValue(DefaultsValue::Data(bytes->begin(), bytes->end())));
    return values;
}

std::vector<std::string> concatenated(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    auto all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Callers pass only the source keys here; the keep keys are read and backed up but stay in the
// defaults.
void removeLegacyItems(const std::vector<std::string>& sourceKeys, const LegacyImport::FileSources& files,
                       platform::DefaultsStore& defaults) {
    for (const auto& key : sourceKeys)
        defaults.remove(key);
    for (const auto& [source, path] : files) {
        // A failed removal does not stop the import. The marker is already set by then, so the
        // next run finds the file as a leftover, backs it up and tries to remove it again.
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}

// Names what was found and imported, leaving out the keys that were only read along and kept.
std::vector<std::string> importedKeys(const LegacyImport::Values& values,
                                      const std::vector<std::string>& keepKeys) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : values)
        if (std::find(keepKeys.begin(), keepKeys.end(), key) == keepKeys.end())
            keys.push_back(key);
    return keys; // the map keeps them ascending
}

// Progress is a JSON array of id strings. Anything else, even a single element of another type,
// reads as no progress, and apply is then offered every item again.
std::set<std::string> decodeProgress(const std::optional<std::string>& json) {
    if (!json)
        return {};
    auto parsed = platform::json::tryParse(*json);
    if (!parsed || !parsed->is_array())
        return {};
    std::set<std::string> ids;
    for (const auto& item : *parsed) {
        if (!item.is_string())
            return {};
        ids.insert(item.get<std::string>());
    }
    return ids;
}

// Both members must be present with the right type; otherwise the default state is returned and
// the counting starts over.
LegacyImport::DeferredState decodeDeferredState(const std::optional<std::string>& json) {
    if (!json)
        return {};
    auto parsed = platform::json::tryParse(*json);
    if (!parsed || !parsed->is_object())
        return {};
    auto attempts = parsed->find("attempts");
    auto launch = parsed->find("launch");
    if (attempts == parsed->end() || !attempts->is_number_integer() || launch == parsed->end() ||
        !launch->is_string())
        return {};
    return {attempts->get<std::int64_t>(), launch->get<std::string>()};
}

/// The stamp of a backup's file name: of the decimal parts between "-", the last above 1,000,000,000.
std::optional<std::int64_t> backupStamp(const std::string& stem) {
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    // The last part ends at stem.size(), which moves start one past the size and ends the loop.
    // The <= also admits the empty part after a trailing "-", which is then ignored.
    while (start <= stem.size()) {
        auto end = stem.find('-', start);
        if (end == std::string::npos)
            end = stem.size();
        std::string_view part(stem.data() + start, end - start);
        std::int64_t number = 0;
        if (!part.empty()) {
            auto [ptr, error] = std::from_chars(part.data(), part.data() + part.size(), number);
            // Both checks are needed: the error code catches overflow, and the pointer catches a
            // part such as "12ab", where parsing stops after 12.
            if (error == std::errc() && ptr == part.data() + part.size())
                numbers.push_back(number);
        }
        start = end + 1;
    }
    // Searching from the end passes over a collision counter: "drafts-1700000000000-1" gives the
    // numbers 1700000000000 and 1, and the first of them is returned.
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
        if (*it > 1'000'000'000)
            return *it;
    return std::nullopt;
}

// The closing chmod also covers a folder that already existed with other permissions, so that only
// its owner can open it.
void prepareBackupDirectory(const fs::path& directory) {
    platform::Files::createDirectories(directory, 0700);
    db::KXDBLocation::excludeFromBackup(directory);
    ::chmod(directory.c_str(), 0700);
}

} // namespace

// The base class is initialised first, so the message copies text before detail takes it over by
// move. The text "verify" gives the message backupFailed("verify") and the detail verify.
LegacyImport::ImportError::ImportError(Code reason, std::string text)
    : Error("backupFailed(\"" + text + "\")")
    , code(reason)
    , detail(std::move(text)) {}

std::string LegacyImport::Outcome::description() const {
    switch (kind) {
    case Kind::imported: {
        std::string text = "imported(keys: [";
        // The separator goes before each key but the first, so the keys a and b give
        // imported(keys: ["a", "b"]).
        for (std::size_t i = 0; i < keys.size(); ++i)
            text += (i ? ", \"" : "\"") + keys[i] + "\"";
        return text + "])";
    }
    case Kind::deferred:
        return "deferred(unresolved: " + std::to_string(unresolved) + ")";
    case Kind::gaveUp:
        return "gaveUp(unresolved: " + std::to_string(unresolved) + ")";
    case Kind::alreadyDone:
        return "alreadyDone";
    case Kind::nothingToImport:
        return "nothingToImport";
    }
    return {};
}

// Created on first use and constant for the rest of the process, which makes it fit as the launch
// value that countDeferredAttempt compares.
const std::string& LegacyImport::launchID() {
    static const std::string id = platform::SecureRandom::upperCaseUUID();
    return id;
}

std::string LegacyImport::markerKey(const std::string& name) {
    return ImportMarkers::key(name);
}

// Fractions of a millisecond are cut off toward zero: 1.5 becomes 1500 and 0.0019 becomes 1.
// Converting a double outside the integer's range is undefined in C++, so NaN is turned into 0 and
// values at or beyond the limits, infinities included, are clamped before the cast.
std::int64_t LegacyImport::millisecondsFromSeconds(double seconds) {
    const double ms = std::trunc(seconds * 1000.0);
    if (std::isnan(ms))
        return 0;
    if (ms >= 9.2233720368547748e18)
        return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9.2233720368547748e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

bool LegacyImport::isDone(const std::string& name, db::KXDB& database) {
    return ImportMarkers::isDone(name, database);
}

void LegacyImport::markDone(const std::string& name, db::KXDB& database, std::int64_t at) {
    ImportMarkers::markDone(name, database, at);
}

// The state rows share the marker's key and add a suffix, such as ".progress" or ".deferred". A
// row with a deletion time reads as absent.
std::optional<std::string> LegacyImport::readState(const std::string& name, const std::string& suffix,
                                                   db::KXDB& database) {
    return database.scalarText(
        "SELECT value_json FROM setting WHERE surface = 'shared' AND key = ? AND deleted_ms IS NULL",
        {SQLiteValue(markerKey(name) + "." + suffix)});
}

// A database error reads as "not applied" here, and as 0 in the two counters below. runDeferred
// calls readState directly instead, so there the error ends the transaction.
bool LegacyImport::hasProgress(const std::string& name, const std::string& id, db::KXDB& database) {
    try {
        return decodeProgress(readState(name, "progress", database)).count(id) != 0;
    } catch (...) {
        return false;
    }
}

std::int64_t LegacyImport::progressCount(const std::string& name, db::KXDB& database) {
    try {
        return static_cast<std::int64_t>(decodeProgress(readState(name, "progress", database)).size());
    } catch (...) {
        return 0;
    }
}

std::int64_t LegacyImport::deferredAttempts(const std::string& name, db::KXDB& database) {
    try {
        return decodeDeferredState(readState(name, "deferred", database)).attempts;
    } catch (...) {
        return 0;
    }
}

// Returns whether the limit is reached, counting a launch once however often it runs the step.
// With a limit of 3 and 2 attempts stored by an earlier launch, this call writes 3 and returns
// true.
bool LegacyImport::countDeferredAttempt(const std::string& name, const std::string& launch, int maxAttempts,
                                        db::KXDB& database, std::int64_t at) {
    auto state = decodeDeferredState(readState(name, "deferred", database));
    // The stored launch is the last one counted, so a repeat within it only compares the count and
    // writes nothing.
    if (state.launch == launch)
        return state.attempts >= maxAttempts;
    platform::OrderedJson json = {{"attempts", state.attempts + 1}, {"launch", launch}};
    ImportMarkers::writeRow(database, markerKey(name) + ".deferred", platform::json::writeCompact(json), at);
    return state.attempts + 1 >= maxAttempts;
}

fs::path LegacyImport::defaultBackupDirectory() {
    return domain::FileLocationGuard::url(domain::SearchPathDirectory::applicationSupport, true) /
           db::KXDBLocation::defaultAppFolder / backupFolderName;
}

// Deletes backups whose stamp lies before the cutoff; a file without a recognisable stamp is left
// alone. The folder is shared, so this covers the backups of other steps too.
void LegacyImport::pruneBackups(const fs::path& directory, std::int64_t cutoff) noexcept {
    try {
        std::error_code error;
        fs::directory_iterator it(directory, error);
        if (error)
            return;
        // Paths are collected first and deleted afterwards, because it is unspecified whether a
        // directory iterator notices entries removed during the walk.
        std::vector<fs::path> doomed;
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error)
                break;
            const auto& path = it->path();
            if (path.extension() != ".plist")
                continue;
            auto stamp = backupStamp(path.stem().string());
            if (stamp && *stamp < cutoff)
                doomed.push_back(path);
        }
        for (const auto& path : doomed)
            fs::remove(path, error);
    } catch (...) {
        // Housekeeping only: an old backup left behind is pruned when the next backup is written.
    }
}

// Lists the step's backups in name order. Stamps with the same number of digits then come out
// oldest first.
std::vector<fs::path> LegacyImport::backups(const std::string& name, const fs::path& directory) {
    std::vector<fs::path> found;
    std::error_code error;
    fs::directory_iterator it(directory, error);
    if (error)
        return {};
    // The "-" belongs to the prefix, so the name "drafts" does not match a file that starts with
    // "draftsx-".
    const std::string prefix = name + "-";
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return {};
        const auto fileName = it->path().filename().string();
        if (fileName.compare(0, prefix.size(), prefix) == 0 && it->path().extension() == ".plist")
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return found;
}

// A file that cannot be read raises FileError and a root that is no dictionary raises ImportError,
// while decoding errors pass through for the caller to handle.
LegacyImport::Values LegacyImport::readBackup(const fs::path& file) {
    auto bytes = platform::Files::read(file);
    if (!bytes)
        throw platform::FileError(platform::FileError::Code::notFound, file, ENOENT, "read");
    auto root = platform::PropertyList::decodeBinary(*bytes);
    const auto* map = root.asDictionary();
    if (!map)
        throw ImportError(ImportError::Code::backupFailed, "unreadable");
    return Values(map->begin(), map->end());
}

// Returns only after the file has been read back successfully. Both runners call this before they
// change the database or remove a source, so an exception here leaves everything in place.
fs::path LegacyImport::writeBackup(const std::string& name, const Values& values,
                                   const std::optional<fs::path>& directory, std::int64_t stamp) {
    const fs::path folder = directory ? *directory : defaultBackupDirectory();
    prepareBackupDirectory(folder);
    platform::Files::removeStaleTemporaries(folder);
    // The cutoff is counted back from the new backup's own stamp, not from a separate reading of
    // the clock.
    pruneBackups(folder, stamp - backupRetentionMs);

    const std::string base = name + "-" + std::to_string(stamp);
    fs::path file = folder / (base + ".plist");
    // A backup with the same stamp is not overwritten: if "drafts-5.plist" exists, the next names
    // tried are "drafts-5-1.plist" and "drafts-5-2.plist".
    for (int counter = 1; fs::exists(file); ++counter)
        file = folder / (base + "-" + std::to_string(counter) + ".plist");

    // The encoded bytes are kept in a variable because their length is checked against the file on
    // disk below.
    const auto bytes = platform::PropertyList::encodeBinary(
        DefaultsValue(DefaultsValue::Dictionary(values.begin(), values.end())));
    platform::Files::writeAtomically(file, bytes);
    db::KXDBLocation::excludeFromBackup(file);

    verifyBackup(file, values.size(), bytes.size());
    return file;
}

// The file passes when it decodes, holds as many entries as were gathered and has the length that
// was encoded.
void LegacyImport::verifyBackup(const fs::path& file, std::size_t entries, std::uintmax_t bytes) {
    Values readBack;
    try {
        readBack = readBackup(file);
    } catch (const platform::PropertyListError&) {
        // Decoding errors are turned into the importer's own backup error; a FileError from
        // reading goes on unchanged.
        throw ImportError(ImportError::Code::backupFailed, "unreadable");
    }
    std::error_code sizeError;
    const auto size = fs::file_size(file, sizeError);
    if (readBack.size() != entries || sizeError || size != bytes)
        throw ImportError(ImportError::Code::backupFailed, "verify");
}

// Imports everything in one pass. An exception from apply leaves the transaction, so the marker is
// not set and the sources are not removed.
LegacyImport::Outcome LegacyImport::run(const std::string& name, const std::vector<std::string>& sourceKeys,
                                        const std::vector<std::string>& keepKeys,
                                        const FileSources& fileSources, db::KXDB& database,
                                        platform::DefaultsStore& defaults,
                                        const std::optional<fs::path>& backupDirectory, const Clock& now,
                                        const Apply& apply) {
    if (isDone(name, database)) {
        // Once the marker is set, legacy items found again are not applied. They are backed up and
        // removed, so old values cannot overwrite what the database holds by now.
        const auto leftovers = gather(sourceKeys, fileSources, defaults);
        if (!leftovers.empty()) {
            writeBackup(name, leftovers, backupDirectory, now());
            logger().notice("import " + name + ": backed up and removed " + std::to_string(leftovers.size()) +
                            " leftover legacy item(s) after the marker");
        }
        removeLegacyItems(sourceKeys, fileSources, defaults);
        return Outcome::alreadyDone();
    }

    const auto values = gather(concatenated(sourceKeys, keepKeys), fileSources, defaults);
    if (!values.empty())
        writeBackup(name, values, backupDirectory, now());

    const auto t = now();
    // The marker is written together with the imported rows, so neither is kept without the other.
    // It is also written when nothing was gathered, which makes the next run take the branch
    // above.
    database.transaction([&](db::KXDB& db) {
        if (!values.empty())
            apply(db, values);
        markDone(name, db, t);
    });

    removeLegacyItems(sourceKeys, fileSources, defaults);
    return values.empty() ? Outcome::nothingToImport() : Outcome::imported(importedKeys(values, keepKeys));
}

// Like run, but apply returns how many items it could not place. While that number is above zero,
// the step stays open until enough launches have been counted.
LegacyImport::Outcome LegacyImport::runDeferred(
    const std::string& name, const std::vector<std::string>& sourceKeys,
    const std::vector<std::string>& keepKeys, const FileSources& fileSources, db::KXDB& database,
    platform::DefaultsStore& defaults, const std::optional<fs::path>& backupDirectory, bool afterFullListSync,
    const std::string& launch, int maxAttempts, const Clock& now, const DeferredApply& apply) {
    // The marker sends run into its leftover branch, so the empty function passed here is only a
    // placeholder.
    if (isDone(name, database))
        return run(name, sourceKeys, keepKeys, fileSources, database, defaults, backupDirectory, now,
                   [](db::KXDB&, const Values&) {});

    const auto values = gather(concatenated(sourceKeys, keepKeys), fileSources, defaults);
    if (values.empty()) {
        const auto t = now();
        database.transaction([&](db::KXDB& db) { markDone(name, db, t); });
        return Outcome::nothingToImport();
    }

    // The key tells both the steps and the folders apart; without a given directory it reads like
    // "drafts|".
    const std::string entry = name + "|" + (backupDirectory ? backupDirectory->string() : std::string());
    auto& backedUp = backedUpThisLaunch();
    bool recorded = false;
    {
        // The lock covers only the lookup, so it is not held while the backup is being written.
        std::lock_guard guard(backedUp.lock);
        recorded = backedUp.items.count(entry) != 0;
    }
    // The entry is added after writeBackup has returned. If that throws, nothing is recorded and
    // the next run attempts the backup again.
    if (!recorded) {
        writeBackup(name, values, backupDirectory, now());
        std::lock_guard guard(backedUp.lock);
        backedUp.items.insert(entry);
    }

    const auto t = now();
    const auto outcome = database.transaction([&](db::KXDB& db) {
        // Ids applied by earlier runs are loaded first, so that apply can skip them and add its
        // own to the same set.
        Progress progress{decodeProgress(readState(name, "progress", db))};
        const auto unplaced = apply(db, values, progress);

        platform::Json ids = platform::Json::array();
        for (const auto& id : progress.applied)
            ids.push_back(id);
        // The progress row is part of the transaction that stores the imported items, so an id is
        // not recorded if its item is rolled back. It is written for a deferred outcome too, since
        // the next run depends on it.
        ImportMarkers::writeRow(db, markerKey(name) + ".progress", platform::json::writeCompact(ids), t);

        if (unplaced > 0) {
            // A run that does not follow a full list sync uses up no attempt, because the &&
            // leaves the counter untouched.
            if (afterFullListSync && countDeferredAttempt(name, launch, maxAttempts, db, t)) {
                // Giving up also sets the marker, so the remaining items are not tried again.
                markDone(name, db, t);
                return Outcome::gaveUp(unplaced);
            }
            return Outcome::deferred(unplaced);
        }
        markDone(name, db, t);
        return Outcome::imported(importedKeys(values, keepKeys));
    });

    // A deferred step keeps its sources, because the next run gathers the open items from them
    // again.
    if (outcome.kind == Outcome::Kind::imported || outcome.kind == Outcome::Kind::gaveUp)
        removeLegacyItems(sourceKeys, fileSources, defaults);
    if (outcome.kind == Outcome::Kind::gaveUp)
        logger().error("import " + name + ": gave up on " + std::to_string(outcome.unresolved) +
                       " item(s) after " + std::to_string(maxAttempts) +
                       " full list syncs; they stay in the backup only");
    return outcome;
}

} // namespace zentrova::store
