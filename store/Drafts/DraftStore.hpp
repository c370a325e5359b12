#pragma once
// Composer drafts in the account database: one per conversation and one for the new-task composer.
// Rows are never deleted here: clearing blanks the content, raises the revision and stamps
// `deleted_ms`; a later save revives the same row. A save reads and writes in one transaction, so two
// first saves of one draft never collide on its unique index.
//
// A value over an open database and a clock; no state and no lock. Database errors propagate.

#include "store/Drafts/ConversationDraft.hpp"
#include "store/Drafts/DraftScope.hpp"
#include "store/Drafts/DraftStoreError.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::db {
class KXDB;
class SQLiteRow;
} // namespace zentrova::db

namespace zentrova::store {

class DraftStore {
public:
    using Clock = std::function<std::int64_t()>;
    using Fields = std::map<std::string, std::string>;

    /// The fields key that carries how many attachments were dropped.
    static constexpr const char* droppedAttachmentsKey = "dropped_attachments";

    DraftStore(db::KXDB& database, Clock now);

    /// A session alias (session, tag, lineage, in that rank), else a conversation id or primary session.
    std::optional<std::string> conversationID(const std::string& sessionID) const;
    DraftPresence conversationDraftPresence(const std::string& conversationID) const;
    DraftPresence conversationDraftPresenceForSession(const std::string& sessionID) const;
    struct Stamp {
        std::int64_t updatedMs = 0;
        bool deleted = false;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    std::optional<Stamp> conversationDraftStamp(const std::string& sessionID) const;
    std::optional<ConversationDraft> loadConversationDraft(const std::string& conversationID) const;
    std::optional<ConversationDraft> loadConversationDraftForSession(const std::string& sessionID) const;
    /// An empty text without attachments clears the draft. The draft as stored; nothing when it is
    /// now empty or cleared.
    std::optional<ConversationDraft>
    saveConversationDraft(const std::string& text, const std::vector<DraftAttachment>& attachments,
                          const std::string& conversationID,
                          const std::optional<std::string>& originDeviceID) const;
    /// Throws DraftStoreError::conversationNotFound when the session resolves to nothing.
    std::optional<ConversationDraft>
    saveConversationDraftForSession(const std::string& text, const std::vector<DraftAttachment>& attachments,
                                    const std::string& sessionID,
                                    const std::optional<std::string>& originDeviceID) const;
    /// Live drafts, newest first.
    std::vector<ConversationDraft> allActiveConversationDrafts(int limit) const;
    /// Clears live conversation drafts updated before `olderThanMs`; how many.
    std::int64_t pruneConversationDrafts(std::int64_t olderThanMs) const;
    std::vector<std::string> conversationDraftQueryPlan(const std::string& conversationID) const;

    DraftPresence newTaskDraftPresence() const;
    std::optional<NewTaskDraftRecord> loadNewTaskDraft() const;
    std::optional<NewTaskDraftRecord>
    saveNewTaskDraft(const std::string& text, const Fields& fields,
                     const std::vector<DraftAttachment>& attachments,
                     const std::optional<std::string>& originDeviceID) const;
    void clearNewTaskDraft(const std::optional<std::string>& originDeviceID) const;

    static Fields decodeFields(const std::string& json);
    static std::string encodeFields(const Fields& fields);
    /// Nothing when any element breaks the format.
    static std::optional<std::vector<DraftAttachment>> decodeAttachments(const std::string& json);
    /// Sets the dropped count in `fields`; nothing when no attachment is kept.
    static std::optional<std::string> encodeAttachments(const std::vector<DraftAttachment>& attachments,
                                                        Fields& fields);
    /// The attachments whose file still exists (or that name none), and how many were dropped.
    static std::pair<std::vector<DraftAttachment>, int>
    sanitizedAttachments(const std::vector<DraftAttachment>& attachments, Fields& fields);

private:
    template <typename F>
    auto write(F&& body) const;
    std::optional<ConversationDraft> restoreConversationDraft(const db::SQLiteRow& row) const;
    NewTaskDraftRecord restoreNewTaskDraft(const db::SQLiteRow& row) const;
    struct Restored;
    Restored restore(const db::SQLiteRow& row) const;
    void upsert(const std::optional<db::SQLiteRow>& row, DraftScope scope,
                const std::optional<std::string>& conversationID, const std::string& text, Fields fields,
                const std::vector<DraftAttachment>& attachments,
                const std::optional<std::string>& originDeviceID, std::int64_t now) const;
    void clear(const std::string& draftID, const std::optional<std::string>& originDeviceID,
               std::int64_t now) const;

    db::KXDB* database_;
    Clock now_;
};

} // namespace zentrova::store
