/*
 * Fills an account database with rows for search tests. The constructor registers two machines,
 * and a test then inserts a conversation and attaches messages or a state to it by id, or trashes
 * or soft-deletes it. Whole rows go in through the repositories, while the trash and delete
 * helpers change columns with plain SQL. Fixture timestamps are small constants, so the adjustable
 * clock matters only to code that is handed it.
 */
#pragma once
// A migrated account database with conversation, preview, state, detail-cache and message fixtures
// for the search tests.

#include "db/Repositories/CARepository.hpp"
#include "db/Repositories/CVRepository.hpp"
#include "db/tests/AccountDatabase.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store::testing {

struct SearchDatabase : db::testing::AccountDatabase {
    std::int64_t clock = 1'700'000'000'000;

    SearchDatabase() {
        db.ca().machines().upsert(db::Machine{.machineID = "m1", .v = 1});
        db.ca().machines().upsert(db::Machine{.machineID = "m2", .v = 1});
    }
    // The closure holds a pointer to this fixture and reads the clock at each call, so a test can
    // move time after passing it on. The fixture must outlive it and stay where it is.
    std::function<std::int64_t()> now() {
        return [this] { return clock; };
    }
    db::CVRepository cv() { return db.cv(); }

    struct Conversation {
        std::string id;
        std::optional<std::string> title{};
        std::optional<std::string> preview{};
        std::string machine = "m1";
        std::string agent = "codex";
        // An empty optional writes no detail-cache row at all, which is a different case from a
        // row in another state.
        std::optional<db::ConversationDetailCacheState> cache = db::ConversationDetailCacheState::full;
        std::optional<std::string> summary{};
    };
    void conversation(const Conversation& c) {
        cv().insertConversation({.conversationID = c.id,
                                 .machineID = c.machine,
                                 .agentID = c.agent,
                                 .titleUser = c.title,
                                 .titleSummary = c.summary,
                                 .createdMs = 1,
                                 .updatedMs = 1,
                                 .lastActivityMs = 1,
                                 .v = 1});
        if (c.preview)
            cv().conversationPreviews().upsert({c.id, c.preview, std::nullopt, 1});
        if (c.cache)
            cv().conversationDetailCaches().upsert(
                {c.id, *c.cache, std::nullopt, std::nullopt, 0, 0, std::nullopt, std::int64_t{1}});
    }
    void state(const std::string& id, bool archived, bool hidden, bool purged) {
        db::ConversationState s;
        s.conversationID = id;
        s.archived = archived;
        if (archived)
            s.archiveReason = db::ConversationStateArchiveReason::user;
        s.hidden = hidden;
        s.purged = purged;
        s.updatedMs = 1;
        s.v = 1;
        s.createdMs = 1;
        cv().conversationStates().upsert(s);
    }
    // An UPDATE, so the conversation must be inserted first; an unknown id changes no row and
    // raises no SQL error.
    void trash(const std::string& id) {
        db.execute("UPDATE conversation SET trashed_ms = 5, purge_after_ms = 10 WHERE conversation_id = ?",
                   {id});
    }
    /// Soft-deletes the conversation (its row becomes a tombstone).
    void remove(const std::string& id) {
        db.execute(
            "UPDATE conversation SET deleted_ms = 5, lifecycle = 'tombstone' WHERE conversation_id = ?",
            {id});
    }
    /// A message with a plain body (or another format's bytes).
    void message(const std::string& id, const std::string& conversationID, const std::string& body,
                 std::int64_t createdMs = 1, db::MessageBodyFormat format = db::MessageBodyFormat::plain) {
        // The body is copied byte by byte into a blob, so it may hold zero bytes when the format
        // is not plain.
        cv().addMessage(id, conversationID, db::MessageRole::agent, "text", createdMs, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        db::SQLiteValue::Blob(body.begin(), body.end()), format);
    }
};

} // namespace zentrova::store::testing
