/*
 * Moves composer drafts between session ids and the stored conversation drafts, falling back to
 * the pending_ map when a draft cannot be stored. A save resolves the session and writes through a
 * short-lived DraftStore; a success erases the held copy and a failure replaces it. Reads look in
 * pending_ first, since a held draft is newer than the stored one it failed to replace. Nothing
 * retries by itself: held drafts wait for another save or for flushPending, and are lost with the
 * object.
 */
#include "store/Drafts/ConversationDraftCarrier.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/KXDBDiagnostics.hpp"
#include "platform/text/Text.hpp"
#include "store/Conversation/KXUUIDv7.hpp"
#include "store/Drafts/DraftStore.hpp"

#include <algorithm>
#include <chrono>

namespace zentrova::store {

namespace {

// Fractions of a millisecond are cut off, not rounded.
std::int64_t systemClock() {
    const auto seconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return static_cast<std::int64_t>(seconds * 1000.0);
}

} // namespace

// An empty function falls back to the system clock, which is what lets the argument be left out.
ConversationDraftCarrier::ConversationDraftCarrier(DatabaseProvider databaseProvider, Clock now)
    : databaseProvider_(std::move(databaseProvider))
    , now_(now ? std::move(now) : Clock(systemClock)) {}

// The lambda shares ownership of the database. The clock is used as given, so it must hold a
// callable.
ConversationDraftCarrier::ConversationDraftCarrier(std::shared_ptr<db::KXDB> database, Clock now)
    : databaseProvider_([database] { return database; })
    , now_(std::move(now)) {}

// Holds one draft per session, the latest. An empty draft removes the entry, so a session found in
// pending_ has text or attachments. The time stored is when the draft was held, which
// activityBySession later reports.
void ConversationDraftCarrier::keep(const std::string& text, const std::vector<DraftAttachment>& attachments,
                                    const std::string& sessionID) {
    std::lock_guard guard(lock_);
    if (!text.empty() || !attachments.empty())
        pending_[sessionID] = Pending{text, attachments, now_()};
    else
        pending_.erase(sessionID);
}

// The event id is built from the same instant as the event's time, so the two agree.
void ConversationDraftCarrier::recordFailure(db::KXDB& database) {
    const auto at = now_();
    db::KXDBDiagnostics::logEvent(database, {.eventID = KXUUIDv7::string(at),
                                             .atMs = at,
                                             .kind = "db_write_failed",
                                             .errorDomain = std::string("drafts"),
                                             .rawReason = std::string("conversation_draft")});
}

bool ConversationDraftCarrier::save(const std::string& text, const std::vector<DraftAttachment>& attachments,
                                    const std::string& sessionID) {
    auto database = databaseProvider_();
    if (!database) {
        keep(text, attachments, sessionID);
        return false;
    }
    try {
        DraftStore store(*database, now_);
        auto id = store.conversationID(sessionID);
        // An unresolved session is an expected state and not a failed write, so it leaves no
        // diagnostic row.
        if (!id) {
            keep(text, attachments, sessionID);
            return false;
        }
        // No origin device is passed, which makes the store keep the one already in the row.
        store.saveConversationDraft(text, attachments, *id, std::nullopt);
    } catch (...) {
        recordFailure(*database);
        keep(text, attachments, sessionID);
        return false;
    }
    // Taken just for the map; the statements above have already run without it, so a slow write
    // does not block readers of pending_.
    std::lock_guard guard(lock_);
    pending_.erase(sessionID);
    return true;
}

std::string ConversationDraftCarrier::load(const std::string& sessionID) {
    {
        std::lock_guard guard(lock_);
        // A held draft with attachments but no text answers with empty text here, without looking
        // at the stored draft.
        if (auto found = pending_.find(sessionID); found != pending_.end())
            return found->second.text;
    }
    auto database = databaseProvider_();
    if (!database)
        return {};
    try {
        DraftStore store(*database, now_);
        auto id = store.conversationID(sessionID);
        if (!id || store.conversationDraftPresence(*id) != DraftPresence::active)
            return {};
        auto draft = store.loadConversationDraft(*id);
        return draft ? draft->text : std::string();
    } catch (...) {
        return {};
    }
}

std::vector<DraftAttachment> ConversationDraftCarrier::attachments(const std::string& sessionID) {
    {
        std::lock_guard guard(lock_);
        // Held attachments come back as they were given. Stored ones pass through the store's
        // restore, which drops those whose file is gone.
        if (auto found = pending_.find(sessionID); found != pending_.end())
            return found->second.attachments;
    }
    auto database = databaseProvider_();
    if (!database)
        return {};
    try {
        DraftStore store(*database, now_);
        auto id = store.conversationID(sessionID);
        if (!id)
            return {};
        auto draft = store.loadConversationDraft(*id);
        return draft ? draft->attachments : std::vector<DraftAttachment>{};
    } catch (...) {
        return {};
    }
}

void ConversationDraftCarrier::flushPending() {
    std::map<std::string, Pending> copy;
    {
        std::lock_guard guard(lock_);
        // Works on a copy because save takes the same non-recursive lock and erases from pending_;
        // looping over the map itself under the lock would deadlock. Drafts that fail again are
        // put back by save.
        copy = pending_;
    }
    for (const auto& [sessionID, draft] : copy)
        save(draft.text, draft.attachments, sessionID);
}

std::int64_t ConversationDraftCarrier::prune(std::int64_t maxAgeMs) {
    auto database = databaseProvider_();
    if (!database)
        return 0;
    try {
        // With now at 10000 and an age of 3000 the cutoff is 7000: a draft updated at 6999 is
        // cleared and one at 7000 stays.
        std::int64_t cutoff = 0;
        // A positive age too large to subtract means a cutoff before all times, so nothing is old
        // enough. A negative one pushes the cutoff past the largest value instead.
        if (__builtin_sub_overflow(now_(), maxAgeMs, &cutoff))
            cutoff = maxAgeMs > 0 ? INT64_MIN : INT64_MAX;
        return DraftStore(*database, now_).pruneConversationDrafts(cutoff);
    } catch (...) {
        return 0;
    }
}

void ConversationDraftCarrier::discardPending() {
    std::lock_guard guard(lock_);
    pending_.clear();
}

void ConversationDraftCarrier::remove(const std::string& sessionID) {
    // Text and attachments both empty make the store clear the row instead of updating it. If the
    // save cannot reach the row, the same empty pair makes keep drop the held draft.
    save("", {}, sessionID);
    std::lock_guard guard(lock_);
    pending_.erase(sessionID);
}

std::size_t ConversationDraftCarrier::pendingCount() {
    std::lock_guard guard(lock_);
    return pending_.size();
}

std::map<std::string, std::int64_t> ConversationDraftCarrier::activityBySession() {
    // Held drafts go in first under the session id they were saved with; stored ones are then
    // merged under their conversation's primary session. If the database fails, the held part is
    // still returned.
    std::map<std::string, std::int64_t> activity;
    {
        std::lock_guard guard(lock_);
        for (const auto& [sessionID, draft] : pending_)
            if (!platform::text::isBlank(draft.text) || !draft.attachments.empty())
                activity[sessionID] = draft.updatedMs;
    }
    auto database = databaseProvider_();
    if (!database)
        return activity;
    std::vector<db::SQLiteRow> rows;
    try {
        // The trim list is tab, line feed, carriage return, space and the ideographic space, so
        // text of just these counts as blank. The attachment test asks for more than two
        // characters because an empty JSON array is "[]".
        rows = database->query(
            "SELECT c.primary_session_id AS session_id, d.updated_ms AS updated_ms FROM draft d JOIN "
            "conversation c "
            "ON c.conversation_id = d.conversation_id WHERE d.scope = 'conversation' AND d.deleted_ms IS "
            "NULL AND "
            "c.trashed_ms IS NULL AND c.primary_session_id IS NOT NULL AND (length(trim(d.text, "
            "char(9,10,13,32,12288))) > 0 OR length(d.attachments_json) > 2)");
    } catch (...) {
        return activity;
    }
    for (const auto& row : rows) {
        try {
            // Both columns are read before the map is touched, so a row that throws adds no entry
            // with time 0.
            auto session = row.text("session_id");
            auto updated = row.int64("updated_ms");
            auto& value = activity[session];
            // A session both held and stored gets the later time: held at 5000 and stored at 4000
            // gives 5000.
            value = std::max(value, updated);
        } catch (...) {
            // A row that cannot be read adds no activity; the draft itself is untouched.
        }
    }
    return activity;
}

} // namespace zentrova::store
