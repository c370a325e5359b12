#pragma once
// Between a composer that knows only session ids and the per-conversation draft store: a save goes to
// the conversation's draft row when it can; when no database is open, the session does not resolve
// yet or the write fails, the latest text is held in memory for that session, so the composer still
// finds it and a later save or flush writes it. Failed writes other than an unresolved session leave a
// "db_write_failed" row of the domain "drafts".
//
// One plain lock guards the pending map only; it is never held across the provider or a statement.

#include "store/Drafts/DraftAttachment.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class ConversationDraftCarrier {
public:
    using DatabaseProvider = std::function<std::shared_ptr<db::KXDB>()>;
    using Clock = std::function<std::int64_t()>;

    struct Pending {
        std::string text;
        std::vector<DraftAttachment> attachments;
        std::int64_t updatedMs = 0;
    };

    /// `now` defaults to the system clock in whole milliseconds.
    explicit ConversationDraftCarrier(DatabaseProvider databaseProvider, Clock now = {});
    /// A carrier whose provider always answers `database`.
    ConversationDraftCarrier(std::shared_ptr<db::KXDB> database, Clock now);

    /// True when the draft reached the database, false when it is held pending.
    bool save(const std::string& text, const std::vector<DraftAttachment>& attachments,
              const std::string& sessionID);
    /// The pending text first, else the stored live draft's; empty when there is none.
    std::string load(const std::string& sessionID);
    std::vector<DraftAttachment> attachments(const std::string& sessionID);
    /// Tries to save every pending draft.
    void flushPending();
    /// Clears stored conversation drafts not updated within `maxAgeMs`; how many.
    std::int64_t prune(std::int64_t maxAgeMs);
    void discardPending();
    /// Clears the stored draft and forgets the pending one.
    void remove(const std::string& sessionID);
    /// Sessions with a non-blank draft, and the time of its latest change.
    std::map<std::string, std::int64_t> activityBySession();

    std::size_t pendingCount();

private:
    void keep(const std::string& text, const std::vector<DraftAttachment>& attachments,
              const std::string& sessionID);
    void recordFailure(db::KXDB& database);

    DatabaseProvider databaseProvider_;
    Clock now_;
    std::mutex lock_;
    std::map<std::string, Pending> pending_;
};

} // namespace zentrova::store
