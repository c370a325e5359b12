/*
 * Moves the cached messages of the earlier application from JSON files into message rows, one
 * session at a time. After the tree has been copied and checked, each session is matched to a
 * conversation, its files are merged, ids already stored are dropped, and the rest is queued in a
 * batch. A batch commits in one transaction and only then are the files of its finished sessions
 * deleted, so an interrupted run can start again: leftover files are read anew and their stored
 * messages skipped. The done marker follows the last batch, once each session was resolved or the
 * attempts have run out.
 */
#include "store/Import/LegacyMessageBucketImport.hpp"

#include "db/Core/KXDBLocation.hpp"
#include "db/KXDB.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Models/SessionMessage.hpp"
#include "kit/SessionCrypto.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/text/CharacterCategory.hpp"
#include "platform/text/Text.hpp"
#include "store/Conversations/DetailCacheDefaults.hpp"
#include "store/Conversations/MessageStore.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <sys/stat.h>
#include <unordered_set>

namespace zentrova::store {

using db::SQLiteValue;
namespace fs = std::filesystem;

namespace {

// backupTree names its folders with this prefix and prune selects by it, so both must keep using
// the same text.
constexpr const char* backupPrefix = "detail_cache-";
// In seconds, the unit prune compares in.
constexpr std::int64_t retentionSeconds =
    std::int64_t{LegacyMessageBucketImport::backupRetentionDays} * 86'400;

// Finds the conversation by its primary session or by a session alias. Both placeholders take the
// same session id.
const std::string resolveConversation =
    "SELECT conversation_id FROM conversation WHERE primary_session_id = ?\n"
    "UNION\n"
    "SELECT conversation_id FROM conversation_alias\n"
    "WHERE kind = 'session' AND value = ?\n"
    "LIMIT 1";

/// A bucket's rank: the decimal value of its base name (a leading sign allowed), 0 for anything else.
std::int64_t bucketRank(const std::string& stem) {
    std::size_t i = 0;
    bool negative = false;
    if (!stem.empty() && (stem[0] == '+' || stem[0] == '-')) {
        negative = stem[0] == '-';
        i = 1;
    }
    // An empty name or a lone sign has no digits.
    if (i == stem.size())
        return 0;
    std::int64_t value = 0;
    for (; i < stem.size(); ++i) {
        if (stem[i] < '0' || stem[i] > '9')
            return 0;
        // Negative numbers are built downwards, so the smallest 64-bit value still fits. "-12"
        // goes 0, -1, -12; "12a" and numbers beyond the range give 0.
        const int digit = stem[i] - '0';
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, negative ? -digit : digit, &value))
            return 0;
    }
    return value;
}

// The length test comes first because the subtraction would wrap around for a text shorter than
// the suffix.
bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The file clock's epoch is left to the implementation, so the time is converted to the system
// clock before it is read as epoch milliseconds.
std::int64_t toEpochMs(fs::file_time_type time) {
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
}

// Newest modification time among the entries below the folder, subfolders included and symbolic
// links left out. The folder's own time does not count; an empty or unlistable folder gives no
// value.
std::optional<std::int64_t> latestModification(const fs::path& folder) {
    std::optional<std::int64_t> latest;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code timeError;
        if (it->is_symlink(timeError))
            continue;
        const auto time = it->last_write_time(timeError);
        if (timeError)
            continue;
        const auto ms = toEpochMs(time);
        if (!latest || ms > *latest)
            latest = ms;
    }
    return latest;
}

// What backupTree compares between source and copy: the number of regular files and their total
// size.
struct Footprint {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    friend bool operator==(const Footprint&, const Footprint&) = default;
};

Footprint footprint(const fs::path& folder) {
    Footprint result;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error);
    if (error)
        return {};
    for (fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return {};
        std::error_code statusError;
        // Links are left out of both counts, which fits a backup that copies them as links.
        if (!it->is_regular_file(statusError) || it->is_symlink(statusError))
            continue;
        ++result.files;
        std::error_code sizeError;
        const auto size = it->file_size(sizeError);
        result.bytes += sizeError ? 0 : static_cast<std::int64_t>(size);
    }
    return result;
}

// A backup's age comes from its folder's modification time, not from the stamp in its name.
// Nothing thrown here reaches the caller, so failed pruning does not stop a new backup.
void prune(const fs::path& base, std::int64_t nowMs) {
    try {
        const std::int64_t cutoff = nowMs / 1000 - retentionSeconds;
        std::error_code error;
        std::vector<fs::path> doomed;
        for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
            if (it->path().filename().string().rfind(backupPrefix, 0) != 0)
                continue;
            std::error_code timeError;
            const auto time = it->last_write_time(timeError);
            if (!timeError && toEpochMs(time) / 1000 < cutoff)
                doomed.push_back(it->path());
        }
        // Deletion waits until the listing is finished, so the directory is not changed while it
        // is being iterated. A folder that cannot be removed does not stop the others.
        for (const auto& path : doomed)
            fs::remove_all(path, error);
    } catch (...) {
        // Housekeeping only: an old backup left behind is pruned when the next backup is written.
    }
}

// All or nothing for one file: bad JSON, a missing "messages" array or a single message that fails
// to convert rejects the whole bucket. An empty array is valid and gives an empty list.
std::optional<std::vector<kit::SessionMessage>> decodeBucket(const std::string& bytes) {
    try {
        const auto json = platform::json::parse(bytes);
        if (!json.is_object())
            return std::nullopt;
        const auto messages = json.find("messages");
        if (messages == json.end() || !messages->is_array())
            return std::nullopt;
        return messages->get<std::vector<kit::SessionMessage>>();
    } catch (...) {
        return std::nullopt;
    }
}

/// Messages waiting for one commit, as (conversation, chunk) in order.
struct Batch {
    std::vector<std::pair<std::string, std::vector<DetailCachePersistItem>>> chunks;
    // The number of rows over the queued chunks, kept so the batch limit can be tested without
    // adding them up.
    std::size_t messages = 0;
    // Paths to delete once the batch has committed; they belong to sessions whose chunks have all
    // been queued.
    std::vector<fs::path> removals;
};

} // namespace

fs::path LegacyMessageBucketImport::defaultDirectory() {
    return domain::FileLocationGuard::applicationSupportForDefaults() / db::KXDBLocation::defaultAppFolder /
           "Sync" / "Messages";
}

// Accepts two layouts, a folder per session holding bucket files and a flat "<session>.json", and
// joins both under the percent-decoded session id. Names that cannot be decoded are skipped. A
// directory that cannot be listed throws.
std::map<std::string, LegacyMessageBucketImport::SessionFiles>
LegacyMessageBucketImport::sessionEntries(const fs::path& directory) {
    struct Found {
        std::vector<std::pair<std::int64_t, fs::path>> buckets;
        std::optional<fs::path> folder;
        std::optional<fs::path> flat;
    };
    std::map<std::string, Found> found;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const auto name = entry.path().filename().string();
        if (entry.is_directory()) {
            auto sessionID = platform::text::percentDecoded(name);
            if (!sessionID)
                continue;
            auto& session = found[*sessionID];
            session.folder = entry.path();
            for (const auto& bucket : fs::directory_iterator(entry.path()))
                if (bucket.path().extension() == ".json")
                    session.buckets.emplace_back(bucketRank(bucket.path().stem().string()), bucket.path());
        } else if (endsWith(name, ".json")) {
            auto sessionID = platform::text::percentDecoded(name.substr(0, name.size() - 5));
            if (!sessionID)
                continue;
            found[*sessionID].flat = entry.path();
        }
    }
    std::map<std::string, SessionFiles> sessions;
    for (auto& [sessionID, session] : found) {
        // The order decides which copy of a message survives, since run keeps the first it meets.
        // Ranks compare as numbers, so 10.json comes before 3.json; equal ranks go by file name,
        // and the flat file comes last.
        std::sort(session.buckets.begin(), session.buckets.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second.filename() < b.second.filename();
        });
        SessionFiles files;
        for (const auto& [rank, path] : session.buckets)
            files.files.push_back(path);
        if (session.flat)
            files.files.push_back(*session.flat);
        // The whole folder is removed, including entries that are not bucket files.
        if (session.folder)
            files.removals.push_back(*session.folder);
        if (session.flat)
            files.removals.push_back(*session.flat);
        sessions.emplace(sessionID, std::move(files));
    }
    return sessions;
}

// Asks in slices to bound the number of SQL parameters per query. With a slice size of 2, five ids
// take three queries of 2, 2 and 1. No ids means no query, and the same id in another conversation
// does not count.
std::set<std::string> LegacyMessageBucketImport::existingIDs(db::KXDB& database,
                                                             const std::string& conversationID,
                                                             const std::vector<std::string>& ids) {
    std::set<std::string> existing;
    for (std::size_t start = 0; start < ids.size(); start += idSliceSize) {
        const auto end = std::min(ids.size(), start + idSliceSize);
        std::string sql = "SELECT message_id FROM message WHERE conversation_id = ? AND message_id IN (";
        std::vector<SQLiteValue> values{SQLiteValue(conversationID)};
        for (auto i = start; i < end; ++i) {
            sql += i == start ? "?" : ",?";
            values.emplace_back(ids[i]);
        }
        sql += ")";
        for (const auto& row : database.connection().query(sql, values))
            existing.insert(row.text("message_id"));
    }
    return existing;
}

// An unset, zero or negative setting falls back to the default number of days. A product too large
// for 64 bits becomes the largest value instead of wrapping to a negative one.
std::int64_t LegacyMessageBucketImport::timeToLive(db::KXDB& database) {
    auto days = DetailCacheDefaults::settingNumber(database, DetailCacheDefaults::ttlDaysKey);
    const std::int64_t effective = days && *days > 0 ? *days : DetailCacheDefaults::ttlDays;
    std::int64_t ms = 0;
    if (__builtin_mul_overflow(effective, DetailCacheDefaults::msPerDay, &ms))
        return std::numeric_limits<std::int64_t>::max();
    return ms;
}

// Copies the source into a fresh folder and answers its path. Callers delete source files only
// after this returns, so a failed check must throw.
fs::path LegacyMessageBucketImport::backupTree(const fs::path& source, const std::optional<fs::path>& base,
                                               std::int64_t stamp) {
    const fs::path root = base ? *base : LegacyImport::defaultBackupDirectory();
    platform::Files::createDirectories(root, 0700);
    prune(root, stamp);

    const std::string name = backupPrefix + std::to_string(stamp);
    fs::path folder = root / name;
    // create_directory answers false when the folder exists, so a second backup with stamp 1000
    // goes to "detail_cache-1000-1" instead of mixing with the first.
    for (int counter = 1; !fs::create_directory(folder); ++counter)
        folder = root / (name + "-" + std::to_string(counter));
    ::chmod(folder.c_str(), 0700);

    // Links are copied as links, so the backup does not pull in files from outside the tree.
    fs::copy(source, folder / "Messages", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    if (footprint(source) != footprint(folder / "Messages")) {
        // A copy that fails the comparison is removed, so it cannot be taken for a usable backup.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        throw LegacyImport::ImportError(LegacyImport::ImportError::Code::backupFailed, "verify");
    }
    db::KXDBLocation::excludeFromBackup(folder);
    return folder;
}

// Handles the early endings first, then makes sure a backup exists, imports what can be matched,
// and finally chooses between imported, deferred and gave up. File and database errors pass to the
// caller; batches committed by then stay.
std::pair<LegacyImport::Outcome, LegacyMessageBucketImport::Report>
LegacyMessageBucketImport::run(db::KXDB& database, const fs::path& directory,
                               const std::optional<fs::path>& backupDirectory, bool afterFullListSync,
                               const std::string& launch, int maxAttempts, const Pause& pause,
                               const LegacyImport::Clock& now) {
    using Outcome = LegacyImport::Outcome;
    Report report;
    const auto markDone = [&] {
        const auto at = now();
        database.transaction([&](db::KXDB& db) { LegacyImport::markDone(importName, db, at); });
    };

    if (!fs::exists(directory)) {
        if (LegacyImport::isDone(importName, database))
            return {Outcome::alreadyDone(), report};
        // With nothing on disk the marker is still set, so a later run without the directory
        // answers alreadyDone.
        markDone();
        return {Outcome::nothingToImport(), report};
    }
    const bool hasEntries = fs::directory_iterator(directory) != fs::directory_iterator();
    // The directory exists although the import is done, for instance because an earlier removal
    // did not finish. Its content is backed up and deleted without being imported; if the backup
    // throws, the directory stays.
    if (LegacyImport::isDone(importName, database)) {
        if (hasEntries)
            backupTree(directory, backupDirectory, now());
        fs::remove_all(directory);
        return {Outcome::alreadyDone(), report};
    }
    if (!hasEntries) {
        // The marker commits before the removal. If the run stops in between, the next one takes
        // the branch above and removes the directory.
        markDone();
        fs::remove_all(directory);
        return {Outcome::nothingToImport(), report};
    }

    // One backup per import: a later run reuses it while its folder exists.
    const fs::path base = backupDirectory ? *backupDirectory : LegacyImport::defaultBackupDirectory();
    const auto recorded = LegacyImport::readState(importName, "backup", database);
    // The stored value is a JSON string, so its first and last characters, the quotes, are cut off
    // to get the folder name. The size test keeps the subtraction from wrapping. If that folder is
    // gone from this base, a new backup is made.
    if (!(recorded && recorded->size() >= 2 &&
          fs::is_directory(base / recorded->substr(1, recorded->size() - 2)))) {
        const auto stamp = now();
        const auto folder = backupTree(directory, backupDirectory, stamp);
        // Recorded only after the copy was verified. An existing row keeps its created_ms, and
        // clearing deleted_ms makes a deleted row live again.
        database.transaction([&](db::KXDB& db) {
            db.execute(
                "INSERT INTO setting (surface, key, scope, value_json, v, created_ms, updated_ms)\n"
                "VALUES ('shared', ?, 'device', ?, 1, ?, ?)\n"
                "ON CONFLICT(surface, key) DO UPDATE SET value_json = excluded.value_json, deleted_ms = "
                "NULL,\n  updated_ms = excluded.updated_ms",
                {SQLiteValue(LegacyImport::markerKey(importName) + ".backup"),
                 SQLiteValue(platform::json::writeCompact(platform::Json(folder.filename().string()))),
                 SQLiteValue(stamp), SQLiteValue(stamp)});
        });
    }

    const auto current = now();
    // Must be read before the first flush, because deleting files changes what the tree can tell.
    const auto latest = latestModification(directory);
    // A modification time in the future is capped at the present: with now at 1000, a newest file
    // of 900 gives 900 and one of 1500 gives 1000.
    const std::int64_t fetchedAt = std::min(latest ? *latest : now(), current);
    const std::int64_t ttl = timeToLive(database);
    // The store's clock is fixed to that time, so it sees the age of the cached data instead of
    // the moment of import.
    const MessageStore store(database, [fetchedAt] { return fetchedAt; });

    Batch batch;
    // The order matters: commit, delete the files, reset the batch, then pause outside the
    // transaction. If the commit throws, the files remain for the next run; if the run stops after
    // it, that run finds the ids through existingIDs.
    const auto flush = [&] {
        database.transaction([&](db::KXDB&) {
            for (const auto& [conversationID, chunk] : batch.chunks)
                store.upsert(conversationID, chunk, std::nullopt, false, ttl, true, true);
        });
        for (const auto& path : batch.removals)
            fs::remove_all(path);
        batch = Batch{};
        if (pause)
            pause();
    };

    std::vector<std::string> imported;
    for (const auto& [sessionID, files] : sessionEntries(directory)) {
        const auto conversationID = database.connection().scalarText(
            resolveConversation, {SQLiteValue(sessionID), SQLiteValue(sessionID)});
        if (!conversationID) {
            // The session's files stay where they are, so a later run can try again.
            report.unresolved.push_back(sessionID);
            continue;
        }

        std::vector<kit::SessionMessage> merged;
        // Ids already taken from an earlier file. When 10.json and 3.json hold the same message,
        // the copy from 10.json is kept.
        std::unordered_set<std::string> seen;
        for (const auto& file : files.files) {
            auto bytes = platform::Files::read(file);
            // A listed file that can no longer be found ends the run. Going on would count the
            // session as imported without it.
            if (!bytes)
                throw platform::FileError(platform::FileError::Code::notFound, file, ENOENT, "read");
            auto messages = decodeBucket(*bytes);
            if (!messages) {
                // The bucket is reported and passed over, but its file is still deleted with the
                // session; the backup holds a copy.
                report.unreadable.push_back(file.filename().string());
                continue;
            }
            for (auto& message : *messages)
                if (seen.insert(message.id).second)
                    merged.push_back(std::move(message));
        }

        std::vector<DetailCachePersistItem> items;
        if (!merged.empty()) {
            std::vector<std::string> ids;
            ids.reserve(merged.size());
            for (const auto& message : merged)
                ids.push_back(message.id);
            const auto existing = existingIDs(database, *conversationID, ids);
            report.skippedExisting += static_cast<std::int64_t>(existing.size());
            // Stored rows win over imported ones.
            std::erase_if(merged, [&](const kit::SessionMessage& m) { return existing.count(m.id) != 0; });
            // Stable, so messages with the same seq keep the order in which the files were merged.
            std::stable_sort(merged.begin(), merged.end(),
                             [](const auto& a, const auto& b) { return a.seq < b.seq; });
            items.reserve(merged.size());
            for (auto& message : merged) {
                // Only the base64 layer is undone; the resulting bytes go into bodyEnc unchanged.
                auto body = kit::SessionCrypto::decodeBase64(message.content.c);
                if (!body) {
                    // One undecodable message is counted and dropped without holding up the rest
                    // of its session.
                    ++report.undecodableRows;
                    continue;
                }
                DetailCachePersistItem item;
                item.messageID = message.id;
                item.seq = message.seq;
                item.role = "system";
                item.kind = importedKind;
                item.createdMs = message.createdAt;
                item.nativeRecordID = message.id;
                item.originLocalID = std::move(message.localId);
                // The size of the decoded bytes, not of the longer base64 text.
                item.sizeBytes = static_cast<std::int64_t>(body->size());
                item.bodyEnc = std::vector<std::uint8_t>(body->begin(), body->end());
                items.push_back(std::move(item));
            }
        }

        if (!items.empty()) {
            ++report.conversations;
            report.messages += static_cast<std::int64_t>(items.size());
            // With a chunk size of 2, five items become the ranges 0-2, 2-4 and 4-5.
            for (std::size_t start = 0; start < items.size(); start += chunkSize) {
                const auto end = std::min(items.size(), start + chunkSize);
                const auto size = end - start;
                // Flushes first if the chunk would push the batch over the limit: with a limit of
                // 10 and 8 rows waiting, a chunk of 4 starts a new batch. An empty batch is not
                // flushed, so a chunk larger than the limit still goes in.
                if (batch.messages > 0 && batch.messages + size > batchRowLimit)
                    flush();
                batch.chunks.emplace_back(
                    *conversationID,
                    std::vector<DetailCachePersistItem>(
                        std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(start)),
                        std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(end))));
                batch.messages += size;
            }
        }
        // Added only after all chunks of the session are queued. A flush in the middle of the
        // session therefore cannot delete files whose remaining messages are not yet stored.
        batch.removals.insert(batch.removals.end(), files.removals.begin(), files.removals.end());
        // Also reached by a session that brought no new rows, for example because its messages
        // were all stored before.
        imported.push_back(sessionID);
        if (batch.messages >= batchRowLimit)
            flush();
    }
    if (!batch.chunks.empty())
        flush();
    // Sessions without new rows can leave paths in a batch that has no chunks. There is nothing to
    // commit for them, so their files are deleted directly.
    for (const auto& path : batch.removals)
        fs::remove_all(path);
    batch.removals.clear();
    if (pause)
        pause();

    std::error_code ignored;
    if (report.unresolved.empty()) {
        // The marker comes before the removal, whose errors are ignored: a directory left behind
        // is dealt with by the alreadyDone branch of the next run.
        markDone();
        fs::remove_all(directory, ignored);
        return {Outcome::imported(std::move(imported)), report};
    }
    const auto unresolved = static_cast<std::int64_t>(report.unresolved.size());
    // Before a full list sync a missing conversation may still arrive, so no attempt is counted.
    if (!afterFullListSync)
        return {Outcome::deferred(unresolved), report};
    const auto at = now();
    // The last attempt and the done marker commit together, so the limit cannot be recorded as
    // reached without the import being closed.
    const bool limitReached = database.transaction([&](db::KXDB& db) {
        const bool reached = LegacyImport::countDeferredAttempt(importName, launch, maxAttempts, db, at);
        if (reached)
            LegacyImport::markDone(importName, db, at);
        return reached;
    });
    if (!limitReached)
        return {Outcome::deferred(unresolved), report};
    // The unmatched sessions' files go too; their content remains in the backup.
    fs::remove_all(directory, ignored);
    report.gaveUp = report.unresolved;
    return {Outcome::gaveUp(unresolved), report};
}

} // namespace zentrova::store
