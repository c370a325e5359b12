#pragma once
// Projects the session list the application sees into the conversation tables. Each refresh hands
// over a snapshot; one that matches the last snapshot written (by the fields the list shows) is
// skipped, any other is projected in one guarded transaction: machine rows, sessions grouped into
// conversations and matched to existing ones through their aliases, then per conversation its row,
// session rows, aliases, preview, state row and seen facts, and its search entry. The projection only
// adds and updates; what a snapshot leaves out keeps its rows.

#include "kit/Sync/ConversationListSink.hpp"
#include "store/Conversations/ConversationListSnapshot.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace zentrova::db {
class KXDB;
}
namespace zentrova::platform {
class DefaultsStore;
}

namespace zentrova::store {

class ConversationWriter final : public kit::ConversationListSink {
public:
    using DatabaseProvider = std::function<std::shared_ptr<db::KXDB>()>;
    using Clock = std::function<std::int64_t()>;

    /// The placeholder machine of sessions whose computer is not identified.
    static constexpr const char* unknownMachineID = "unknown-machine";
    /// How many user-perceived characters of a preview text are kept.
    static constexpr std::size_t previewCharacterLimit = 500;

    /// The user-defaults key of the takeover links (a dictionary of strings).
    static constexpr const char* defaultTakeoverLinksKey = "zentrova.takeoverLinks";

    /// Without defaults the refreshed lists carry no takeover links.
    explicit ConversationWriter(DatabaseProvider databaseProvider, Clock now = {});
    ConversationWriter(DatabaseProvider databaseProvider,
                       std::shared_ptr<const platform::DefaultsStore> defaults,
                       std::string takeoverLinksKey = defaultTakeoverLinksKey, Clock now = {});

    /// Projects the snapshot unless it equals the last one written to this database. No database, a
    /// read-only one or a failed write (rolled back, one diagnostics row) ends quietly; a failed
    /// snapshot is written again when it comes back.
    void write(const ConversationListSnapshot& snapshot);
    /// Forgets the last snapshot, so the next one is written whatever it holds.
    void resetStateCache();

    /// Makes `writer` the one listener of the sync engine's list journal (held weakly: the journal
    /// empties when the writer goes).
    static void registerInJournal(const std::shared_ptr<ConversationWriter>& writer);

    /// The sync engine's refreshed list, converted and written as `write` does, with the takeover
    /// links the defaults hold.
    void conversationListDidRefresh(const std::vector<kit::SessionSummary>& sessions,
                                    const std::vector<kit::MachineSummary>& machines,
                                    std::int64_t at) override;
    /// One listed session as the writer projects it.
    static ConversationListSessionRecord record(const kit::SessionSummary& session);
    static ConversationMachineRecord machineRecord(const kit::MachineSummary& machine);
    /// The legacy import: the sessions projected into `database` in the caller's transaction, without
    /// machines or takeover links; errors propagate and an empty list touches nothing.
    static void importSessions(const std::vector<kit::SessionSummary>& sessions, std::int64_t at,
                               db::KXDB& database);

    /// Projects the snapshot into `database` in the caller's transaction; errors propagate. Nothing
    /// is touched for a snapshot without sessions.
    static void importSnapshot(const ConversationListSnapshot& snapshot, db::KXDB& database);

    /// The value of a native alias: the machine id, "|" and the native key.
    static std::string nativeAliasValue(const std::string& machineID, const std::string& nativeKey);

    /// What decides whether a snapshot changed, for one database object.
    static std::uint64_t signature(const ConversationListSnapshot& snapshot, const db::KXDB& database);

private:
    static void writeAll(const ConversationListSnapshot& snapshot, db::KXDB& database);

    std::map<std::string, std::string> takeoverLinks() const;

    DatabaseProvider databaseProvider_;
    Clock now_;
    std::shared_ptr<const platform::DefaultsStore> defaults_;
    std::string takeoverLinksKey_ = defaultTakeoverLinksKey;
    std::mutex lock_;
    std::optional<std::uint64_t> lastSnapshotSignature_;
    /// Signatures being written now: a second caller with the same snapshot leaves it to the first.
    std::set<std::uint64_t> writing_;
};

} // namespace zentrova::store
