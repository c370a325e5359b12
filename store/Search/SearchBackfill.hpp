#pragma once
// Indexes, in small resumable slices, the conversations and messages that were stored before indexing
// was on. It walks conversation and then message in rowid order and keeps its position in two
// sync_cursor rows (scope "search_backfill"; a decimal rowid, or "done"), so that it can stop at any
// moment and go on later. A slice stops at a row count or a time budget (tested before each row after
// the first) and is one transaction: a failed slice leaves neither entries nor progress behind.
//
// A value; no locks of its own. The clocks and the text function must be callable from any thread.

#include "store/Search/SearchIndexer.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class SearchBackfill {
public:
    /// (message id, stored body bytes) → the message's plain text, or nothing.
    using MessageText = std::function<std::optional<std::string>(const std::string& messageID,
                                                                 const std::vector<std::uint8_t>& body)>;
    /// Epoch milliseconds, for the progress rows.
    using Clock = std::function<std::int64_t()>;
    /// Monotonic nanoseconds, for the time budget.
    using UptimeClock = std::function<std::uint64_t()>;

    static constexpr std::string_view cursorScope = "search_backfill";
    static constexpr std::string_view conversationCursorKey = "conversation";
    static constexpr std::string_view messageCursorKey = "message";
    static constexpr std::int64_t defaultMaxRows = 200;
    static constexpr std::chrono::milliseconds defaultBudget{50};

    struct SliceResult {
        /// Conversations visited, or messages that gave a text.
        std::int64_t rows = 0;
        std::chrono::nanoseconds elapsed{};
        bool finished = false;
        /// "conversation", "message", "done" or "disabled".
        std::string kind{};
        friend bool operator==(const SliceResult&, const SliceResult&) = default;
    };

    struct Report {
        std::int64_t slices = 0;
        std::int64_t conversationsIndexed = 0;
        std::int64_t messagesIndexed = 0;
        bool finished = false;
        friend bool operator==(const Report&, const Report&) = default;
    };

    /// Without a text function a body is read as text only when its format is absent or "plain" and
    /// its bytes are UTF-8. Without an uptime clock the steady clock is used.
    SearchBackfill(db::KXDB& database, std::optional<SearchIndexer> indexer, MessageText messageText,
                   Clock now, UptimeClock uptime = {});

    /// Switches indexing on, then runs.
    Report enable(int maxSlices, std::int64_t maxRows = defaultMaxRows,
                  std::chrono::milliseconds budget = defaultBudget) const;
    /// Switches indexing off (both tables and both progress rows go).
    void disable() const;
    Report run(int maxSlices, std::int64_t maxRows = defaultMaxRows,
               std::chrono::milliseconds budget = defaultBudget) const;
    SliceResult runSlice(std::int64_t maxRows = defaultMaxRows,
                         std::chrono::milliseconds budget = defaultBudget) const;
    /// Indexing is on and every conversation has been walked. Never throws.
    bool conversationIndexReady() const;

private:
    std::optional<std::string> progress(std::string_view key) const;
    static std::int64_t position(const std::optional<std::string>& value);
    void storeProgress(db::KXDB& db, std::string_view key, const std::string& value) const;
    std::chrono::nanoseconds elapsedSince(std::uint64_t start) const;
    SliceResult conversationSlice(std::int64_t maxRows, std::chrono::milliseconds budget) const;
    SliceResult messageSlice(std::int64_t maxRows, std::chrono::milliseconds budget) const;

    db::KXDB* database_;
    SearchIndexer indexer_;
    MessageText messageText_;
    Clock now_;
    UptimeClock uptime_;
};

} // namespace zentrova::store
