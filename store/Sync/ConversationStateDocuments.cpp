/*
 * Keeps the conversation state and the purge documents as JSON rows of kv_doc and carries trash,
 * restore and purge between the two kinds. Staging goes from a conversation to its sessions: each
 * session gets an entry in the document of its computer, and the rows are saved as dirty.
 * Acknowledgements go the other way: once every session of a trashed conversation has a purge
 * time, the conversation gets one too, in the caller's document, which is not saved here. The
 * staging methods open no transaction themselves, so their several writes land together only if
 * the caller holds one.
 */
#include "store/Sync/ConversationStateDocuments.hpp"

#include "db/KXDB.hpp"
#include "store/Conversation/ImportMarkers.hpp"
#include "store/Sync/ConvStateDocCodec.hpp"
#include "store/Sync/ConvStateDocImport.hpp"

#include <algorithm>
#include <chrono>

namespace zentrova::store {

using db::SQLiteValue;

namespace {

// The second half adds the primary session even when it has no live row in session. UNION drops
// duplicates, so a primary session found by both halves is returned once.
const std::string stagingRows =
    "SELECT c.machine_id AS machine_id, c.agent_id AS agent_id, s.session_id AS session_id\n"
    "FROM conversation c JOIN session s ON s.conversation_id = c.conversation_id\n"
    "WHERE c.conversation_id = ? AND s.deleted_ms IS NULL\n"
    "UNION\n"
    "SELECT machine_id, agent_id, primary_session_id AS session_id FROM conversation\n"
    "WHERE conversation_id = ? AND primary_session_id IS NOT NULL";

// Unlike stagingRows, this keeps sessions with deleted_ms set, so their acknowledgement is still
// required before the conversation counts as purged.
const std::string acknowledgementRows =
    "SELECT c.machine_id AS machine_id, s.session_id AS session_id\n"
    "FROM conversation c JOIN session s ON s.conversation_id = c.conversation_id\n"
    "WHERE c.conversation_id = ?\n"
    "UNION\n"
    "SELECT machine_id, primary_session_id AS session_id FROM conversation\n"
    "WHERE conversation_id = ? AND primary_session_id IS NOT NULL";

std::vector<db::SQLiteRow> sessionRows(const std::string& sql, const std::string& conversationID,
                                       db::KXDB& database) {
    // Both statements have one placeholder in each half of the UNION, hence the same id twice.
    return database.query(sql, {SQLiteValue(conversationID), SQLiteValue(conversationID)});
}

MachinePurgeDoc purgeDocument(const std::string& machineID, db::KXDB& database) {
    auto stored = ConversationStateDocuments::loadPurge(machineID, database);
    return stored ? std::move(*stored) : MachinePurgeDoc(machineID);
}

// The reference points into the document's entries, so the document must outlive it. An existing
// entry is returned unchanged, even if its agentFlavor differs from agentID.
MachinePurgeDoc::Entry& sessionEntry(MachinePurgeDoc& document, const std::string& sessionID,
                                     const std::string& agentID) {
    auto found = document.entries.find(sessionID);
    if (found != document.entries.end())
        return found->second;
    MachinePurgeDoc::Entry entry;
    entry.agentFlavor = agentID;
    return document.entries.emplace(sessionID, std::move(entry)).first->second;
}

} // namespace

std::optional<std::string> ConversationStateDocuments::loadJSON(const std::string& key, db::KXDB& database) {
    return database.connection().scalarText("SELECT value_json FROM kv_doc WHERE key = ?",
                                            {SQLiteValue(key)});
}

void ConversationStateDocuments::saveJSON(const std::string& key, const std::string& json, std::int64_t at,
                                          db::KXDB& database) {
    // A conflict leaves kv_version and fetched_ms as they are. For example, a first save at 1000
    // sets both times to 1000; a second at 2000 moves only updated_ms to 2000, with the new JSON
    // and dirty set again.
    database.execute("INSERT INTO kv_doc (key, kv_version, value_json, dirty, fetched_ms, updated_ms)\n"
                     "VALUES (?, -1, ?, 1, ?, ?)\n"
                     "ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json,\n"
                     "  dirty = 1, updated_ms = excluded.updated_ms",
                     {SQLiteValue(key), SQLiteValue(json), SQLiteValue(at), SQLiteValue(at)});
}

// The marker is checked and set in the same transaction as the conversion. If the conversion
// throws, markDone is not reached and a later call can try again.
void ConversationStateDocuments::importPrevious(db::KXDB& database) {
    database.transaction([](db::KXDB& db) {
        const std::string name(localImportName);
        if (ImportMarkers::isDone(name, db))
            return;
        const std::int64_t t = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
        if (auto stored = loadJSON(std::string(ConvStateDoc::kvKey), db))
            save(ConvStateDocImport::convert(std::string_view(*stored)), t, db);
        // Set even when no document was stored, so one saved later is not put through the
        // conversion.
        ImportMarkers::markDone(name, db, t);
    });
}

std::optional<ConvStateDoc> ConversationStateDocuments::loadConversationState(db::KXDB& database) {
    auto json = loadJSON(std::string(ConvStateDoc::kvKey), database);
    if (!json)
        return std::nullopt;
    return ConvStateDocCodec::decodeJSON(*json);
}

std::optional<MachinePurgeDoc> ConversationStateDocuments::loadPurge(const std::string& machineID,
                                                                     db::KXDB& database) {
    // An empty document is built just for its key, so loading and saving derive the key in the
    // same way.
    auto json = loadJSON(MachinePurgeDoc(machineID).key(), database);
    if (!json)
        return std::nullopt;
    return MachinePurgeDoc::decodeJSON(*json);
}

void ConversationStateDocuments::save(const ConvStateDoc& document, std::int64_t at, db::KXDB& database) {
    saveJSON(std::string(ConvStateDoc::kvKey), ConvStateDocCodec::encodeStoredJSON(document), at, database);
}

void ConversationStateDocuments::save(const MachinePurgeDoc& document, std::int64_t at, db::KXDB& database) {
    saveJSON(document.key(), MachinePurgeDoc::encodeJSON(document), at, database);
}

void ConversationStateDocuments::stageTrash(const std::string& conversationID, bool trashed, std::int64_t at,
                                            const std::string& originDeviceID, db::KXDB& database) {
    ConvStateDoc state = loadConversationState(database).value_or(ConvStateDoc{});
    if (trashed)
        state.setTrashed(conversationID, at, originDeviceID, ConvStateDoc::trashRetentionMs);
    else
        state.setRestored(conversationID, at, originDeviceID);
    save(state, at, database);

    // The sessions take the time the state entry holds after the change, which may differ from the
    // one passed in. If the entry holds 5000 after a call with 4000, the sessions get 5000;
    // without an entry or a time they get 4000.
    const ConvStateEntry* staged = state.entry(conversationID);
    const std::int64_t time =
        (staged ? (trashed ? staged->trashedMs : staged->restoredMs) : std::nullopt).value_or(at);
    for (const auto& row : sessionRows(stagingRows, conversationID, database)) {
        const std::string machineID = row.text("machine_id");
        if (machineID == unknownMachine)
            continue;
        const std::string sessionID = row.text("session_id");
        // Loaded and saved again for each row, because several sessions may share a computer: the
        // second row must start from what the first one saved.
        MachinePurgeDoc document = purgeDocument(machineID, database);
        MachinePurgeDoc::Entry& entry = sessionEntry(document, sessionID, row.text("agent_id"));
        // Only the time of this action is set; the opposite one keeps its earlier value.
        if (trashed)
            entry.trashedAt = time;
        else
            entry.restoredAt = time;
        save(document, at, database);
    }
}

void ConversationStateDocuments::restageTrashAfterRehome(const std::string& conversationID, std::int64_t at,
                                                         db::KXDB& database) {
    // The trash time comes from the conversation row, not from the state document. A missing,
    // deleted or untrashed conversation stages nothing.
    const auto trashedMs = database.connection().scalarInt64(
        "SELECT trashed_ms FROM conversation WHERE conversation_id = ? AND deleted_ms IS NULL",
        {SQLiteValue(conversationID)});
    if (!trashedMs)
        return;
    for (const auto& row : sessionRows(stagingRows, conversationID, database)) {
        const std::string machineID = row.text("machine_id");
        if (machineID == unknownMachine || machineID.empty())
            continue;
        MachinePurgeDoc document = purgeDocument(machineID, database);
        MachinePurgeDoc::Entry& entry = sessionEntry(document, row.text("session_id"), row.text("agent_id"));
        // Never moves a trash time back: with 5000 on the conversation, an entry at 7000 stays at
        // 7000 and one without a time gets 5000.
        entry.trashedAt = std::max(entry.trashedAt.value_or(0), *trashedMs);
        save(document, at, database);
    }
}

void ConversationStateDocuments::applyAcknowledgements(const std::map<std::string, MachinePurgeDoc>& machines,
                                                       ConvStateDoc& document, db::KXDB& database) {
    for (auto& [conversationID, entry] : document.entries) {
        if (!entry.trashedMs)
            continue;
        const auto rows = sessionRows(acknowledgementRows, conversationID, database);
        // Needed for the code below: with no rows, the count check and all_of would both pass, and
        // front() would be called on an empty vector.
        if (rows.empty())
            continue;
        std::vector<const MachinePurgeDoc::Entry*> acknowledgements;
        for (const auto& row : rows) {
            const std::string machineID = row.text("machine_id");
            const std::string sessionID = row.text("session_id");
            const auto machine = machines.find(machineID);
            if (machine == machines.end())
                continue;
            const auto found = machine->second.entries.find(sessionID);
            if (found != machine->second.entries.end())
                acknowledgements.push_back(&found->second);
        }
        // A computer or session absent from the given documents was skipped above and shows up
        // here as a shortfall: two entries for three rows leave the conversation unpurged.
        if (acknowledgements.size() != rows.size())
            continue;
        if (!std::all_of(acknowledgements.begin(), acknowledgements.end(),
                         [](const auto* a) { return a->purgedAt.has_value(); }))
            continue;
        // Starts from an existing purge time, so the result can only stay or grow. Sessions purged
        // at 100, 300 and 200 give 300; with 400 already set it remains 400.
        std::int64_t purged = entry.purgedMs.value_or(*acknowledgements.front()->purgedAt);
        bool nativeKept = false;
        for (const auto* a : acknowledgements) {
            purged = std::max(purged, *a->purgedAt);
            // One such session is enough to mark the whole conversation, and an unknown status is
            // treated like a kept one.
            nativeKept =
                nativeKept || a->nativeStatus == "native kept" || a->nativeStatus == "native unknown";
        }
        entry.purgedMs = purged;
        if (nativeKept)
            entry.extra["native_status"] = JSONValue("native kept");
    }
}

} // namespace zentrova::store
