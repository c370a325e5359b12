#pragma once
// The local rows of the synced conversation documents (one kv_doc row per key, plain JSON) and the
// trash bookkeeping over them: a trash or restore is recorded in the conversation-state document and
// in the purge document of every session's computer, and purge acknowledgements from the computers
// mark conversations purged. Every operation runs on the caller's database, inside the caller's
// transaction when there is one, and passes the database's and the readers' errors on.

#include "store/Sync/ConvStateDoc.hpp"
#include "store/Sync/MachinePurgeDoc.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

struct ConversationStateDocuments {
    static constexpr std::string_view localImportName = "convstate-local";
    static constexpr std::string_view remoteImportName = "convstate-remote";
    /// The placeholder machine of a session whose computer is not identified: no real computer, so it
    /// gets no purge document.
    static constexpr std::string_view unknownMachine = "unknown-machine";

    /// The stored JSON text; nothing for no row or a NULL value.
    static std::optional<std::string> loadJSON(const std::string& key, db::KXDB& database);
    /// Inserts or replaces the row's JSON and marks it dirty; kv_version and fetched_ms of an existing
    /// row stay.
    static void saveJSON(const std::string& key, const std::string& json, std::int64_t at,
                         db::KXDB& database);

    /// The stored document; nothing when none is stored. Throws the reader's errors.
    static std::optional<ConvStateDoc> loadConversationState(db::KXDB& database);
    static std::optional<MachinePurgeDoc> loadPurge(const std::string& machineID, db::KXDB& database);
    static void save(const ConvStateDoc& document, std::int64_t at, db::KXDB& database);
    static void save(const MachinePurgeDoc& document, std::int64_t at, db::KXDB& database);

    /// Once per database (marker "convstate-local"): rewrites the stored conversation-state row, earlier
    /// local form or current, as the current document, dirty; no row still sets the marker. One
    /// transaction: a row that does not convert fails it, keeps its text and sets no marker.
    static void importPrevious(db::KXDB& database);

    /// Records a trash (`trashed`) or a restore of the conversation in the conversation-state document
    /// and in the purge document of each of its sessions' computer.
    static void stageTrash(const std::string& conversationID, bool trashed, std::int64_t at,
                           const std::string& originDeviceID, db::KXDB& database);
    /// Files the conversation's current trash in the purge documents again after its computer changed.
    static void restageTrashAfterRehome(const std::string& conversationID, std::int64_t at,
                                        db::KXDB& database);
    /// Marks purged, in `document`, the trashed conversations whose every session (deleted ones too) the
    /// computers acknowledge as purged. Writes nothing; the caller saves the document.
    static void applyAcknowledgements(const std::map<std::string, MachinePurgeDoc>& machines,
                                      ConvStateDoc& document, db::KXDB& database);
};

} // namespace zentrova::store
