/*
 * Answers archive questions with direct queries and sends archive changes through
 * ConversationFlagStore, while the needs-user mark is written here with its own SQL. Calls that
 * take a legacy id resolve it to a conversation id first and write nothing when that fails.
 * Listings in legacy ids share one select and one alias join, and a common collector turns their
 * rows into a set. Writes take their time from the caller or, without one, from the clock given at
 * construction.
 */
#include "store/Conversations/ArchiveStore.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/CVRepository.hpp"
#include "store/Conversations/ConversationFlagStore.hpp"

#include <algorithm>
#include <chrono>

namespace zentrova::store {

namespace {

using Kind = ConvStateDoc::FlagKind;

std::int64_t wallClock() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A column that cannot be read counts as absent, so one bad row is skipped instead of failing a
// whole listing.
std::optional<std::string> readText(const db::SQLiteRow& row, const char* column) {
    try {
        return row.optionalText(column);
    } catch (...) {
        return std::nullopt;
    }
}

std::set<std::string> idColumn(db::KXDB& database, const std::string& sql) {
    std::set<std::string> ids;
    for (const auto& row : database.query(sql))
        if (auto id = readText(row, "conversation_id"))
            ids.insert(*id);
    return ids;
}

} // namespace

// Keeps a pointer to the database, which must therefore outlive the store. An empty clock is
// replaced by the system clock, so now_ can be called without a check.
ArchiveStore::ArchiveStore(db::KXDB& database, std::string deviceID, Clock now)
    : database_(&database)
    , deviceID_(std::move(deviceID))
    , now_(now ? std::move(now) : Clock(wallClock)) {}

std::optional<std::string> ArchiveStore::resolveConversationID(const std::string& legacyID) const {
    return ConversationFlagStore::resolveConversationID(legacyID, *database_);
}

std::optional<std::string> ArchiveStore::archive(const std::string& legacyID, Reason reason,
                                                 std::optional<std::int64_t> at) const {
    auto id = resolveConversationID(legacyID);
    if (id)
        archiveConversation(*id, reason, at);
    return id;
}

void ArchiveStore::archiveConversation(const std::string& conversationID, Reason reason,
                                       std::optional<std::int64_t> at) const {
    ConversationFlagStore(*database_, deviceID_, now_)
        .set(Kind::archived, true, {conversationID}, reason, at ? *at : now_());
}

bool ArchiveStore::unarchive(const std::string& legacyID, std::optional<std::int64_t> at) const {
    auto id = resolveConversationID(legacyID);
    if (!id)
        return false;
    unarchiveConversation(*id, at);
    return true;
}

void ArchiveStore::unarchiveConversation(const std::string& conversationID,
                                         std::optional<std::int64_t> at) const {
    ConversationFlagStore(*database_, deviceID_, now_)
        .set(Kind::archived, false, {conversationID}, Reason::user, at ? *at : now_());
}

std::vector<std::string> ArchiveStore::unarchiveConversationsWithNewActivity(std::optional<std::int64_t> at,
                                                                             int limit) const {
    const std::int64_t time = at ? *at : now_();
    std::vector<std::string> ids;
    // The comparison is strict: a conversation archived at 1000 with last activity at 1000 stays
    // archived, and one with activity at 1001 comes back. Newest activity comes first, so a small
    // limit picks the most recent ones. The limit is raised to at least 1 because SQLite takes a
    // negative LIMIT as no limit.
    for (const auto& row : database_->query(
             "SELECT s.conversation_id AS conversation_id FROM conversation_state s JOIN conversation c ON "
             "c.conversation_id = s.conversation_id WHERE s.archived = 1 AND c.deleted_ms IS NULL AND "
             "s.archived_at_ms IS NOT NULL AND c.last_activity_ms > s.archived_at_ms ORDER BY "
             "c.last_activity_ms "
             "DESC, s.conversation_id LIMIT ?",
             {std::int64_t{std::max(limit, 1)}}))
        if (auto id = readText(row, "conversation_id"))
            ids.push_back(*id);
    // The ids go to the flag write as one list with one time, and the write is skipped when
    // nothing matched.
    if (!ids.empty())
        ConversationFlagStore(*database_, deviceID_, now_)
            .set(Kind::archived, false, ids, Reason::user, time);
    return ids;
}

std::set<std::string> ArchiveStore::archivedConversationIDs() const {
    return idColumn(
        *database_,
        "SELECT conversation_id FROM conversation_state WHERE archived = 1 AND deleted_ms IS NULL");
}

// Expects SQL that returns primary_id and alias_value, with one row per alias. A conversation with
// primary id s1 and aliases s2 and s3 gives two rows, and the set reduces them to s1, s2 and s3.
// Null and empty ids are dropped.
std::set<std::string> ArchiveStore::legacyIDs(const std::string& sql,
                                              const std::vector<std::string>& values) const {
    std::vector<db::SQLiteValue> bound(values.begin(), values.end());
    std::set<std::string> ids;
    for (const auto& row : database_->query(sql, bound))
        for (const char* column : {"primary_id", "alias_value"})
            if (auto id = readText(row, column); id && !id->empty())
                ids.insert(*id);
    return ids;
}

namespace {
const char* const legacySelect = "SELECT c.primary_session_id AS primary_id, a.value AS alias_value FROM ";
// The kind test belongs to the join, not to WHERE: a conversation without a session or tag alias
// still gives a row, with a null alias, and so keeps its primary id in the result.
const char* const aliasJoin = " LEFT JOIN conversation_alias a ON a.conversation_id = c.conversation_id AND "
                              "a.kind IN ('session','tag')";
} // namespace

std::set<std::string> ArchiveStore::archivedLegacySessionIDs() const {
    return legacyIDs(std::string(legacySelect) +
                         "conversation_state s JOIN conversation c ON c.conversation_id = s.conversation_id" +
                         aliasJoin +
                         " WHERE s.archived = 1 AND s.deleted_ms IS NULL AND c.deleted_ms IS NULL",
                     {});
}

std::set<std::string> ArchiveStore::allLegacySessionIDs() const {
    return legacyIDs(std::string(legacySelect) + "conversation c" + aliasJoin + " WHERE c.deleted_ms IS NULL",
                     {});
}

std::set<std::string> ArchiveStore::legacySessionIDs(const std::set<std::string>& conversationIDs) const {
    if (conversationIDs.empty())
        return {};
    std::string marks;
    // Builds one mark per id, "?, ?, ?" for three, to match the values bound from the same set
    // below.
    for (std::size_t i = 0; i < conversationIDs.size(); ++i)
        marks += i ? ", ?" : "?";
    // Unlike the two listings above, this one has no deleted_ms test, so deleted conversations are
    // answered too.
    return legacyIDs(std::string(legacySelect) + "conversation c" + aliasJoin +
                         " WHERE c.conversation_id IN (" + marks + ")",
                     std::vector<std::string>(conversationIDs.begin(), conversationIDs.end()));
}

// The result is none in three cases: the legacy id resolves to nothing, the conversation has no
// state row, or its archive time is null.
std::optional<std::int64_t> ArchiveStore::archivedAt(const std::string& legacyID) const {
    auto id = resolveConversationID(legacyID);
    if (!id)
        return std::nullopt;
    auto row =
        database_->queryOne("SELECT archived_at_ms FROM conversation_state WHERE conversation_id = ?", {*id});
    if (!row)
        return std::nullopt;
    return row->optionalInt64("archived_at_ms");
}

std::optional<db::ConversationState> ArchiveStore::state(const std::string& conversationID) const {
    return database_->cv().conversationStates().find(conversationID);
}

// Compares the wanted conversations with those marked now and writes just the difference. With a
// and b wanted and b and c marked, a is set, c is cleared and b keeps its rev. An empty list
// clears the mark on each state row that is not deleted. Session ids that resolve to nothing are
// ignored, and two sessions of one conversation count once.
void ArchiveStore::notePendingApprovals(const std::vector<std::string>& legacySessionIDs,
                                        std::optional<std::int64_t> at) const {
    const std::int64_t time = at ? *at : now_();
    std::set<std::string> wanted;
    for (const auto& legacyID : legacySessionIDs)
        if (auto id = resolveConversationID(legacyID))
            wanted.insert(*id);
    auto current = idColumn(
        *database_,
        "SELECT conversation_id FROM conversation_state WHERE needs_user = 1 AND deleted_ms IS NULL");
    std::vector<std::string> toSet, toClear;
    // std::set_difference needs sorted input, which both std::set objects provide.
    std::set_difference(wanted.begin(), wanted.end(), current.begin(), current.end(),
                        std::back_inserter(toSet));
    std::set_difference(current.begin(), current.end(), wanted.begin(), wanted.end(),
                        std::back_inserter(toClear));
    // An unchanged set ends here, so repeated calls with the same approvals leave updated_ms and
    // rev alone.
    if (toSet.empty() && toClear.empty())
        return;
    // Both loops run in one transaction, so the new marks and the cleared ones take effect
    // together.
    database_->transaction([&](db::KXDB& database) {
        for (const auto& id : toSet)
            database.execute(
                "INSERT INTO conversation_state (conversation_id, needs_user, updated_ms, v, created_ms, "
                "rev) VALUES (?, 1, ?, 1, ?, 0) ON CONFLICT(conversation_id) DO UPDATE SET needs_user = "
                "1, updated_ms = excluded.updated_ms, rev = conversation_state.rev + 1",
                {id, time, time});
        // The needs_user test keeps a row whose mark is already gone from getting a new rev.
        for (const auto& id : toClear)
            database.execute(
                "UPDATE conversation_state SET needs_user = 0, updated_ms = ?, rev = rev + 1 WHERE "
                "conversation_id = ? AND needs_user = 1",
                {time, id});
    });
}

} // namespace zentrova::store
