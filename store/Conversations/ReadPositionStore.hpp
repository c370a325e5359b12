#pragma once
// Where the user stopped reading: each conversation's read position (written at most once a second
// per conversation, the latest position held in memory in between), its read-through time with the
// unread flag, the count of newer agent messages, and the per-session read cursors of this device.
//
// One plain lock guards the pending positions and write times; save, flush, flushAll and markRead
// hold it across their database work, so they run one at a time. Failures answer false, nil or 0.

#include "store/Conversations/ReadPositionRecord.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class ReadPositionStore {
public:
    using DatabaseProvider = std::function<std::shared_ptr<db::KXDB>()>;
    using Clock = std::function<std::int64_t()>;

    struct SaveRequest {
        std::string conversationId;
        std::optional<std::string> lastReadMessageId;
        std::int64_t lastReadCreatedMs = 0;
        std::optional<std::int64_t> lastReadSeq;
        double anchorOffset = 0;
        std::int64_t now = 0;
    };

    static constexpr std::int64_t minimumWriteIntervalMs = 1000;

    ReadPositionStore(DatabaseProvider databaseProvider, std::string deviceID, Clock now);
    ReadPositionStore(std::shared_ptr<db::KXDB> database, std::string deviceID, Clock now);

    std::shared_ptr<db::KXDB> database() const { return databaseProvider_(); }
    std::int64_t now() const { return now_(); }
    std::int64_t writeCount();
    std::size_t pendingCount();

    /// Takes a conversation, session or tag id. True when the position was written now.
    bool save(const std::string& conversationId, const std::optional<std::string>& lastReadMessageId,
              std::int64_t lastReadCreatedMs, std::optional<std::int64_t> lastReadSeq, double anchorOffset,
              std::optional<std::int64_t> now = std::nullopt);
    bool flush(const std::string& conversationId);
    void flushAll();
    /// As stored; pending positions are not consulted.
    std::optional<ReadPositionRecord> resolve(const std::string& conversationId);
    /// Agent messages created strictly after `afterMs`.
    std::int64_t newAgentMessageCount(const std::string& conversationId, std::int64_t afterMs);
    /// Throws the database's error.
    std::vector<std::string> newAgentMessageCountQueryPlan(const std::string& conversationId,
                                                           std::int64_t afterMs);
    /// Sessions this device has displayed, and how far.
    std::map<std::string, std::int64_t> displayedSessionPositions();
    /// Sessions known only from the list, with their last known server sequence.
    std::map<std::string, std::int64_t> listedOnlySessionPositions();
    /// Moves the session's cursor forward only; true when it moved.
    bool recordDisplayedSession(const std::string& sessionID, std::int64_t through);
    /// Raises the read-through time (never lowers it), clearing the unread flag when asked, in one
    /// transaction.
    bool markRead(const std::string& conversationId, std::int64_t throughMs,
                  std::optional<std::int64_t> now = std::nullopt, bool clearUnreadFlag = true);

    /// The exact conversation id first, then a session alias, then a tag alias.
    static std::optional<std::string> resolveConversationID(const std::string& id, db::KXDB& database);
    static bool write(const SaveRequest& request, db::KXDB& database);
    static std::optional<ReadPositionRecord> read(const std::string& conversationID, db::KXDB& database);

private:
    std::shared_ptr<db::KXDB> writable();

    DatabaseProvider databaseProvider_;
    std::string deviceID_;
    Clock now_;
    std::mutex lock_;
    std::map<std::string, SaveRequest> pending_;
    std::map<std::string, std::int64_t> lastWriteMs_;
    std::int64_t writeTotal_ = 0;
};

} // namespace zentrova::store
