#pragma once
// Keeps the full-text tables in step with the conversations and messages: conversation_fts holds one
// entry per conversation (its titles and preview), message_fts one per message whose text is known,
// each keyed by the rowid of its row and holding only normalised text (FTSNormalizer). Indexing is on
// unless the setting "search.index_enabled" says otherwise; switching it off empties both tables and
// forgets the backfill's progress.
//
// A value made per use; no state of its own. Operations may run inside a caller's transaction (they
// nest as savepoints); the database facade serialises everything.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class SearchIndexer {
public:
    using Clock = std::function<std::int64_t()>;

    static constexpr std::string_view indexEnabledKey = "search.index_enabled";
    static constexpr std::string_view phoneSurface = "phone";
    /// The sync_cursor scope of the backfill's progress.
    static constexpr std::string_view backfillScope = "search_backfill";

    /// `now` gives epoch milliseconds.
    SearchIndexer(db::KXDB& database, Clock now);

    /// Whether indexing is on; every failure reads as on. Never throws.
    bool isEnabled() const;
    /// Writes the phone surface's setting; switching off also empties both tables and the backfill's
    /// progress. One transaction.
    void setEnabled(bool enabled) const;
    /// Rewrites the conversation's entry, or removes its entries when it is gone, deleted, trashed or
    /// purged. Does nothing while indexing is off.
    void indexConversation(const std::string& conversationID) const;
    /// Removes the entries of the conversation and of all its messages.
    void removeConversation(const std::string& conversationID) const;
    /// Rewrites the message's entry; an empty text removes it, a message without a row is skipped.
    /// Does nothing while indexing is off.
    void indexMessage(const std::string& messageID, const std::string& text) const;
    /// As `indexMessage` for a caller that has just seen `isEnabled()` answer true (a batch reads the
    /// setting once, not once a message).
    void indexMessageWhileEnabled(const std::string& messageID, const std::string& text) const;
    void removeMessage(const std::string& messageID) const;
    void removeMessages(const std::vector<std::string>& messageIDs) const;
    /// Removes the entries of the conversation's messages; its own entry stays.
    void removeMessages(std::string_view conversationID) const;
    /// Empties both tables and the backfill's progress; the setting stays.
    void clearAll() const;
    std::int64_t conversationIndexCount() const;
    std::int64_t messageIndexCount() const;

    /// Replaces the message's entry with the normalised text, in the caller's transaction.
    static void writeMessageEntry(db::KXDB& database, std::int64_t rowid, const std::string& text);
    /// Reads a stored setting value as on or off.
    static bool enabledValue(const std::string& valueJSON);

private:
    std::vector<std::int64_t> messageRowids(const std::string& conversationID) const;

    db::KXDB* database_;
    Clock now_;
};

} // namespace zentrova::store
