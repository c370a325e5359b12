/*
 * Turns the archived, unread and pinned id lists of the earlier defaults into conversation flags
 * in the database. `run` hands `apply` to the deferred import framework, and `apply` returns how
 * many ids it could not resolve. Missing archived conversations are first created from cached
 * summaries, because a flag needs a resolved conversation. Archived flags are then written id by
 * id, unread and pinned ones in one batch per kind. Finished ids are kept in the shared progress
 * as "kind:id", so an id already there is not applied again.
 */
#include "store/Import/LegacyConversationFlagsImport.hpp"

#include "db/KXDB.hpp"
#include "kit/Sync/SessionSummaryCodec.hpp"
#include "platform/Json.hpp"
#include "store/Conversations/ArchiveStore.hpp"
#include "store/Conversations/ConversationFlagStore.hpp"
#include "store/Conversations/ConversationWriter.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace zentrova::store {

using platform::DefaultsValue;
using FlagKind = ConvStateDoc::FlagKind;
namespace fs = std::filesystem;

namespace {

/// A stored time of this or less is taken as not being in milliseconds.
constexpr std::int64_t millisecondsFloor = 100'000'000'000;

// The pointer refers into `values` and is good only as long as that map is alive and unchanged.
const DefaultsValue* valueOf(const LegacyImport::Values& values, const char* key) {
    auto found = values.find(key);
    return found == values.end() ? nullptr : &found->second;
}

/// An array of strings as a set; anything else, or an array holding a non-string, is empty.
std::set<std::string> idSet(const LegacyImport::Values& values, const char* key) {
    const auto* value = valueOf(values, key);
    const auto* array = value ? value->asArray() : nullptr;
    if (!array)
        return {};
    std::set<std::string> ids;
    for (const auto& item : *array) {
        const auto* text = item.asString();
        // One bad element discards the whole set: ["a", 3] gives no ids, not just "a".
        if (!text)
            return {};
        ids.insert(*text);
    }
    return ids;
}

// Archive times by id, in seconds, from real or whole numbers. Any other element discards all the
// times, and `apply` then falls back to the cached time or the clock.
std::map<std::string, double> archiveTimes(const LegacyImport::Values& values) {
    const auto* value = valueOf(values, LegacyConversationFlagsImport::archivedAtKey);
    const auto* dictionary = value ? value->asDictionary() : nullptr;
    if (!dictionary)
        return {};
    std::map<std::string, double> times;
    for (const auto& [id, item] : *dictionary) {
        if (const auto* real = item.asDouble())
            times[id] = *real;
        else if (const auto* integer = item.asInt())
            times[id] = static_cast<double>(*integer);
        else
            return {};
    }
    return times;
}

// One entry that does not decode is skipped and counted; the others are kept.
std::map<std::string, kit::SessionSummary> archivedCache(const LegacyImport::Values& values,
                                                         std::int64_t& skipped) {
    const auto* value = valueOf(values, LegacyConversationFlagsImport::cacheKey);
    const auto* data = value ? value->asData() : nullptr;
    if (!data)
        return {};
    // The bytes are viewed in place, not copied, so `data` has to outlive the parse.
    const auto json =
        platform::json::tryParse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!json || !json->is_object())
        return {};
    std::map<std::string, kit::SessionSummary> cache;
    for (const auto& [id, summary] : json->items()) {
        try {
            cache.emplace(id, kit::SessionSummaryCodec::decode(summary));
        } catch (const platform::JsonError&) {
            ++skipped;
        }
    }
    return cache;
}

std::int64_t apply(db::KXDB& database, const std::string& deviceID, const LegacyImport::Values& values,
                   LegacyImport::Progress& progress, const LegacyImport::Clock& now,
                   LegacyConversationFlagsImport::Report& report) {
    // Read once, so the created conversations and the archived flags without a better time share
    // the same moment.
    const std::int64_t at = now();
    const auto archived = idSet(values, LegacyConversationFlagsImport::archivedKey);
    const auto unread = idSet(values, LegacyConversationFlagsImport::unreadKey);
    const auto pinned = idSet(values, LegacyConversationFlagsImport::pinnedKey);
    const auto times = archiveTimes(values);
    const auto cache = archivedCache(values, report.skippedCacheEntries);

    const ArchiveStore archive(database, deviceID, now);
    const ConversationFlagStore flags(database, deviceID, now);

    std::vector<kit::SessionSummary> creations;
    for (const auto& id : archived) {
        // Only ids that are neither finished nor already known to the database are looked up in
        // the cache, so an existing conversation is not imported over.
        if (progress.contains("archived:" + id) || archive.resolveConversationID(id))
            continue;
        if (auto cached = cache.find(id); cached != cache.end())
            creations.push_back(cached->second);
    }
    if (!creations.empty()) {
        ConversationWriter::importSessions(creations, at, database);
        report.createdFromCache += static_cast<std::int64_t>(creations.size());
    }

    std::vector<std::string> pending;
    for (const auto& id : archived) {
        const std::string key = "archived:" + id;
        if (progress.contains(key))
            continue;
        // The time is chosen in order: the stored archive time, converted from seconds; the cached
        // update time if it is above the floor; else the time of this run. A cached 1'700'000'000
        // is below the floor and gives way to `at`, while 1'700'000'000'000 is used.
        std::int64_t archivedAt = at;
        if (auto time = times.find(id); time != times.end())
            archivedAt = LegacyImport::millisecondsFromSeconds(time->second);
        else if (auto cached = cache.find(id);
                 cached != cache.end() && cached->second.updatedAt > millisecondsFloor)
            archivedAt = cached->second.updatedAt;
        // Resolved again, since the import above may just have created the conversation.
        auto conversationID = archive.resolveConversationID(id);
        if (!conversationID) {
            pending.push_back(id);
            continue;
        }
        // Each id has its own transaction because each has its own time. The progress key follows
        // it, so a write that throws leaves the id unmarked.
        const auto written = database.transaction([&](db::KXDB&) {
            return flags.set(FlagKind::archived, true, {*conversationID}, ArchiveStore::Reason::user,
                             archivedAt, true);
        });
        report.archived += static_cast<std::int64_t>(written.size());
        progress.insert(key);
    }

    // Pointers to the id set and the report counter let one loop serve both kinds.
    const std::tuple<FlagKind, const char*, const std::set<std::string>*, std::int64_t*> kinds[] = {
        {FlagKind::unread, "unread", &unread, &report.unread},
        {FlagKind::pinned, "pinned", &pinned, &report.pinned},
    };
    for (const auto& [kind, name, ids, field] : kinds) {
        std::vector<std::string> open;
        for (const auto& id : *ids)
            if (!progress.contains(std::string(name) + ":" + id))
                open.push_back(id);
        std::vector<std::string> unresolved;
        std::vector<std::string> conversations;
        // Several ids may resolve to one conversation. It is then written once, yet each of those
        // ids is marked finished below.
        std::set<std::string> collected;
        for (const auto& id : open) {
            auto conversationID = archive.resolveConversationID(id);
            if (!conversationID)
                unresolved.push_back(id);
            else if (collected.insert(*conversationID).second)
                conversations.push_back(*conversationID);
        }
        if (!conversations.empty()) {
            const auto written = database.transaction([&](db::KXDB&) {
                return flags.set(kind, true, conversations, ArchiveStore::Reason::user, std::int64_t{1},
                                 true);
            });
            *field += static_cast<std::int64_t>(written.size());
        }
        // Marking comes after the batch is written. With a, b and c open and c unresolved, a and b
        // are marked and c stays open.
        const std::set<std::string> left(unresolved.begin(), unresolved.end());
        for (const auto& id : open)
            if (!left.count(id))
                progress.insert(std::string(name) + ":" + id);
        // Unresolved ids are not merged across kinds: one id missing from the database and listed
        // as archived, unread and pinned counts three times.
        pending.insert(pending.end(), unresolved.begin(), unresolved.end());
    }

    report.unresolved = std::move(pending);
    return static_cast<std::int64_t>(report.unresolved.size());
}

} // namespace

const std::vector<std::string>& LegacyConversationFlagsImport::sourceKeys() {
    static const std::vector<std::string> keys{archivedKey, cacheKey, archivedAtKey, unreadKey, pinnedKey};
    return keys;
}

std::string LegacyConversationFlagsImport::activityLine(const LegacyImport::Outcome& outcome,
                                                        const Report& report) {
    std::string line = outcome.description();
    if (report.skippedCacheEntries > 0)
        line += " skipped-cache-entries: " + std::to_string(report.skippedCacheEntries);
    return line;
}

std::pair<LegacyImport::Outcome, LegacyConversationFlagsImport::Report>
LegacyConversationFlagsImport::run(db::KXDB& database, const std::string& deviceID,
                                   platform::DefaultsStore& defaults,
                                   const std::optional<fs::path>& backupDirectory, bool afterFullListSync,
                                   const std::string& launch, const LegacyImport::Clock& now) {
    Report report;
    auto outcome = LegacyImport::runDeferred(
        importName, sourceKeys(), {}, {}, database, defaults, backupDirectory, afterFullListSync, launch,
        LegacyImport::maxDeferredAttempts, now,
        [&](db::KXDB& db, const LegacyImport::Values& values, LegacyImport::Progress& progress) {
            // Starts each call of the callback from zero, so counts from an earlier call are not
            // added in.
            report = Report{};
            return apply(db, deviceID, values, progress, now, report);
        });
    return {outcome, report};
}

} // namespace zentrova::store
