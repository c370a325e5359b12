#pragma once
// The conversation family: conversations, their sessions, messages, standing approvals, aliases,
// detail-cache records, previews, list state, drafts and read positions, each as a table repository
// with lookups typed by its key, and the operations that need more than one statement: inserting a
// conversation with the sightings of its agent and computer, the trash, the purge that empties a
// conversation and leaves a tombstone, pages of messages, read positions and flag changes.
//
// Every operation that reads before it writes, or writes more than one table, runs in one facade
// transaction (a savepoint inside a caller's). A value over the facade; it keeps no state of its own.

#include "db/Models/ApprovalRule.hpp"
#include "db/Models/Conversation.hpp"
#include "db/Models/ConversationAlias.hpp"
#include "db/Models/ConversationDetailCache.hpp"
#include "db/Models/ConversationPreview.hpp"
#include "db/Models/ConversationState.hpp"
#include "db/Models/Draft.hpp"
#include "db/Models/Message.hpp"
#include "db/Models/ReadPosition.hpp"
#include "db/Models/Session.hpp"
#include "db/Repositories/CVRetention.hpp"
#include "db/Repositories/CVSearchRepository.hpp"
#include "db/Repositories/KeyedTableRepository.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {

class CVRepository {
public:
    using Conversations = KeyedTableRepository<Conversation, std::string>;
    using Sessions = KeyedTableRepository<Session, std::string>;
    using ApprovalRules = KeyedTableRepository<ApprovalRule, std::string>;
    using Messages = KeyedTableRepository<Message, std::string>;
    using ConversationAliases = KeyedTableRepository<ConversationAlias, ConversationAliasKind, std::string>;
    using ConversationDetailCaches = KeyedTableRepository<ConversationDetailCache, std::string>;
    using ConversationPreviews = KeyedTableRepository<ConversationPreview, std::string>;
    using ConversationStates = KeyedTableRepository<ConversationState, std::string>;
    using Drafts = KeyedTableRepository<Draft, std::string>;
    using ReadPositions = KeyedTableRepository<ReadPosition, std::string>;

    explicit CVRepository(KXDB& database)
        : database_(&database) {}

    KXDB& database() const { return *database_; }
    Conversations conversations() const { return Conversations(*database_); }
    Sessions sessions() const { return Sessions(*database_); }
    ApprovalRules approvalRules() const { return ApprovalRules(*database_); }
    Messages messages() const { return Messages(*database_); }
    ConversationAliases conversationAliases() const { return ConversationAliases(*database_); }
    ConversationDetailCaches conversationDetailCaches() const { return ConversationDetailCaches(*database_); }
    ConversationPreviews conversationPreviews() const { return ConversationPreviews(*database_); }
    ConversationStates conversationStates() const { return ConversationStates(*database_); }
    Drafts drafts() const { return Drafts(*database_); }
    ReadPositions readPositions() const { return ReadPositions(*database_); }
    /// The full-text search over the same database.
    CVSearchRepository search() const { return CVSearchRepository(*database_); }

    /// Inserts the row and records its agent and computer as seen ("conversation", at the later of
    /// its creation and last activity; an empty id is not recorded), in one transaction. Returns
    /// `conversation`.
    Conversation insertConversation(const Conversation& conversation) const;
    /// The same as insertConversation, for rows brought in from elsewhere.
    Conversation importConversation(const Conversation& conversation) const;

    /// Moves a live conversation to the trash until `at` + max(`retentionMs`, 0); whether a row
    /// changed (a purged or missing conversation changes nothing).
    bool trash(const std::string& conversationID, std::int64_t at, std::int64_t retentionMs) const;
    /// Takes a live conversation out of the trash (also one that is not in it); whether a row changed.
    bool restore(const std::string& conversationID, std::int64_t at) const;
    /// Empties the conversation in one transaction: its messages, drafts, preview, cache record, read
    /// position and index entries go, its sessions lose their keys and documents, the row becomes a
    /// tombstone, a state row is marked purged, and a tombstone expiring at `at` +
    /// `tombstoneRetentionMs` is written. False, with nothing changed, when there is no such row; a
    /// retention of 0 or less fails the whole purge (the tombstone must outlive its deletion).
    bool purge(const std::string& conversationID, std::int64_t at, std::int64_t tombstoneRetentionMs) const;
    /// Purges the trashed conversations due at `at`, earliest first, at most max(`limit`, 1) of them,
    /// each in a transaction of its own; how many were purged. An error ends the run; the purges
    /// before it stay.
    std::int64_t purgeDue(std::int64_t at, std::int64_t limit) const;

    /// A page of the conversation's messages by creation time, before `beforeMs` when given.
    std::vector<Message> messages(const std::string& conversationID, std::int64_t limit,
                                  std::optional<std::int64_t> beforeMs, bool ascending) const;
    /// Inserts a message (an existing id fails) with its body size and v 1, and returns it.
    Message addMessage(const std::string& messageID, const std::string& conversationID, MessageRole role,
                       const std::string& kind, std::int64_t createdMs,
                       const std::optional<std::string>& sessionID = std::nullopt,
                       std::optional<std::int64_t> seq = std::nullopt,
                       std::optional<MessageOrigin> origin = std::nullopt,
                       const std::optional<std::string>& nativeRecordID = std::nullopt,
                       const std::optional<std::string>& originLocalID = std::nullopt,
                       const std::optional<SQLiteValue::Blob>& bodyEnc = std::nullopt,
                       std::optional<MessageBodyFormat> bodyFormat = std::nullopt,
                       const std::optional<std::string>& sourceRef = std::nullopt) const;
    /// Saves the read position in one transaction; an existing row keeps its creation time and v
    /// (a new one takes `createdMs`, else `at`). Returns the row as written.
    ReadPosition setReadPosition(const std::string& conversationID,
                                 const std::optional<std::string>& lastReadMessageID,
                                 std::int64_t lastReadCreatedMs, std::optional<std::int64_t> lastReadSeq,
                                 std::optional<double> anchorOffset, std::int64_t at,
                                 std::optional<std::int64_t> createdMs = std::nullopt) const;

    /// The conversation an alias leads to, or nothing.
    std::optional<std::string> resolveAlias(ConversationAliasKind kind, const std::string& value) const;
    /// Every alias of the conversation.
    std::vector<ConversationAlias> aliases(const std::string& conversationID) const;

    /// Changes the given flags of the conversation's state row in one transaction, creating the row
    /// when there is none; absent arguments leave their columns as they are. A flag set keeps its
    /// earlier time or takes `at`; a flag cleared clears its time; `archiveReason` counts only when
    /// `archived` is true. Raises rev, sets updated_ms. Returns the row as written.
    ConversationState
    updateState(const std::string& conversationID, std::int64_t at, std::optional<bool> pinned = std::nullopt,
                std::optional<bool> archived = std::nullopt,
                ConversationStateArchiveReason archiveReason = ConversationStateArchiveReason::user,
                std::optional<bool> hidden = std::nullopt, std::optional<bool> purged = std::nullopt,
                std::optional<bool> unread = std::nullopt,
                std::optional<std::int64_t> readThroughMs = std::nullopt,
                const std::optional<std::string>& originDeviceID = std::nullopt) const;

private:
    KXDB* database_;
};

} // namespace zentrova::db
