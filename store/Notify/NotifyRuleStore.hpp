#pragma once
// The user's notification rules as rows of the account database's notify_rule table: listed, written
// one at a time (marked dirty for upload), merged with another device's newer copies, and converted to
// and from the older synced rules document. Answers the notification decision for an event.
//
// No lock of its own: the database core serialises access. Without a database the readers answer
// empty and the writers do nothing; only `explainLookup` and the legacy import throw.

#include "db/Models/NotifyRule.hpp"
#include "kit/Notify/NotifyRules.hpp"
#include "store/Conversation/SliceName.hpp"
#include "store/Notify/NotifyContext.hpp"
#include "store/Notify/NotifyDecision.hpp"
#include "store/Notify/NotifyEventKind.hpp"
#include "store/Notify/NotifyPrecedence.hpp"
#include "store/Notify/NotifyPreferences.hpp"
#include "store/Notify/NotifyRuleKey.hpp"
#include "store/Notify/NotifyRuleResolution.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

enum class NotifyRuleStoreError { noDatabase };

/// Thrown by the legacy import without a database.
class NotifyRuleStoreFailure : public std::runtime_error {
public:
    explicit NotifyRuleStoreFailure(NotifyRuleStoreError reason)
        : std::runtime_error("notification rules: no database")
        , error(reason) {}
    NotifyRuleStoreError error;
};

class NotifyRuleStore {
public:
    using DatabaseProvider = std::function<std::shared_ptr<db::KXDB>()>;
    using Clock = std::function<std::int64_t()>;
    using Marker = std::function<bool(const std::string&)>;
    using MarkApplied = std::function<void(const std::string&)>;
    using ConversationLookup = std::function<std::optional<std::string>(const std::string&)>;

    static constexpr SliceName slice = SliceName::mute;

    NotifyRuleStore(DatabaseProvider databaseProvider, Clock now);
    NotifyRuleStore(std::shared_ptr<db::KXDB> database, Clock now);

    std::shared_ptr<db::KXDB> database() const { return databaseProvider_(); }

    /// Every rule by scope, then computer. A row that cannot be read is left out; the others stay.
    std::vector<db::NotifyRule> all() const;
    std::optional<db::NotifyRule> rule(const NotifyRuleKey& key) const;
    /// The rules without a deadline or whose deadline lies after now.
    std::vector<db::NotifyRule> liveRules(std::optional<std::int64_t> now = std::nullopt) const;
    NotifyRuleResolution resolve(NotifyEventKind kind, const NotifyContext& context,
                                 std::optional<std::int64_t> now = std::nullopt) const;
    /// The decision for an event; a session id is first mapped to its conversation.
    NotifyDecision decision(const NotifyPreferences& preferences, NotifyEventKind kind,
                            const std::optional<std::string>& sessionID,
                            const std::optional<std::string>& machineID,
                            const std::optional<std::string>& agentID,
                            std::optional<std::int64_t> now = std::nullopt,
                            const NotifyPrecedence::TimeZone& timeZone = std::nullopt) const;

    /// Inserts or replaces the rule of its key (dirty, stamped with the later of its own time and now;
    /// an absent deadline clears a stored one). A failure leaves a diagnostics event; false then.
    bool upsert(const db::NotifyRule& rule, std::optional<std::int64_t> at = std::nullopt);
    /// True when the statement ran, whether or not a row matched.
    bool remove(const NotifyRuleKey& key);
    void markUploaded(const std::vector<NotifyRuleKey>& keys);
    void markAllUploaded();
    /// Takes in each remote rule strictly newer than the local row of its key (stored clean), in one
    /// transaction; never deletes. Every rule afterwards.
    std::vector<db::NotifyRule> mergeRemote(const std::vector<db::NotifyRule>& remote);
    /// The conversation of a session alias (before a tag alias), else the id itself when it names a
    /// conversation.
    std::optional<std::string> resolveConversationID(const std::string& sessionID) const;
    /// The query plan of a lookup by full key, one text per plan row. Throws the database error.
    static std::vector<std::string> explainLookup(db::KXDB& database);

    // The older synced rules document.
    /// Inserts one row per document entry not yet applied whose key has no row, in one transaction;
    /// `didApply` marks each entry taken (also when a row already existed). A session entry whose
    /// conversation is unknown stays pending. The number of rows inserted; throws
    /// NotifyRuleStoreFailure without a database and the first database error (rolled back).
    int importLegacy(const kit::NotifyRules& document, std::optional<std::int64_t> at, bool dirty,
                     const Marker& isApplied, const MarkApplied& didApply,
                     const ConversationLookup& conversationIDForSession = {});
    /// The rows as a document of the older shape, keeping the given session index; conversations are
    /// listed under their primary session when they have one.
    kit::NotifyRules legacyRules(const kit::NotifyMap<kit::NotifyIndexEntry>& preservingIndex,
                                 const std::optional<kit::NotifyMutedUntil>& mutedUntil) const;
    std::string legacyJSONData(const kit::NotifyMap<kit::NotifyIndexEntry>& preservingIndex,
                               const std::optional<kit::NotifyMutedUntil>& mutedUntil) const;

private:
    std::int64_t now(std::optional<std::int64_t> given) const { return given ? *given : nowProvider_(); }

    DatabaseProvider databaseProvider_;
    Clock nowProvider_;
};

} // namespace zentrova::store
