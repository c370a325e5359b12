/*
 * Feeds rows stored earlier to the SearchIndexer, one bounded slice at a time. run repeats
 * runSlice, which reads the progress rows afresh and picks the phase: conversations until their
 * row says "done", then messages, then nothing. A phase reads its position, handles rows and
 * stores the new position in one transaction, so entries and position commit together. The place
 * reached lives in the database and not in the object, which is why the methods can be const and
 * another instance can carry on. Indexing has to be on first, or a slice ends at once as
 * "disabled".
 */
#include "store/Search/SearchBackfill.hpp"

#include "db/KXDB.hpp"
#include "platform/text/Text.hpp"

#include <chrono>

namespace zentrova::store {

namespace {

constexpr std::string_view done = "done";

// A decimal integer with an optional sign, nothing else.
std::optional<std::int64_t> decimal(std::string_view text) {
    return db::SQLiteValue(std::string(text)).int64Value();
}

} // namespace

// Without an indexer, one is made on the same database. That initialiser copies `now`, so indexer_
// must stay declared before now_, which moves from it; swapped, the indexer would get a moved-from
// clock.
SearchBackfill::SearchBackfill(db::KXDB& database, std::optional<SearchIndexer> indexer,
                               MessageText messageText, Clock now, UptimeClock uptime)
    : database_(&database)
    , indexer_(indexer ? std::move(*indexer) : SearchIndexer(database, now))
    , messageText_(std::move(messageText))
    , now_(std::move(now))
    , uptime_(std::move(uptime)) {
    if (!uptime_)
        uptime_ = [] {
            return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  std::chrono::steady_clock::now().time_since_epoch())
                                                  .count());
        };
}

// A failed read looks like a missing row: not done, position 0. The walk then starts over, and
// entries already there are replaced, not doubled, because the index writes delete first.
std::optional<std::string> SearchBackfill::progress(std::string_view key) const {
    try {
        return database_->scalarText("SELECT value FROM sync_cursor WHERE scope = ? AND key = ?",
                                     {std::string(cursorScope), std::string(key)});
    } catch (...) {
        return std::nullopt;
    }
}

// Rows are fetched with `rowid > position`, so 0 means from the start; "4711" resumes after row
// 4711, and text that is no integer starts again.
std::int64_t SearchBackfill::position(const std::optional<std::string>& value) {
    if (!value || *value == done)
        return 0;
    return decimal(*value).value_or(0);
}

// Takes the transaction's handle so that the position commits or rolls back with the entries it
// stands for. v begins at 1 and grows by one with each overwrite.
void SearchBackfill::storeProgress(db::KXDB& db, std::string_view key, const std::string& value) const {
    db.execute("INSERT INTO sync_cursor (scope, key, value, updated_ms, v)\n"
               "VALUES (?, ?, ?, ?, 1)\n"
               "ON CONFLICT(scope, key) DO UPDATE SET\n"
               "  value = excluded.value,\n"
               "  updated_ms = excluded.updated_ms,\n"
               "  v = sync_cursor.v + 1",
               {std::string(cursorScope), std::string(key), value, now_()});
}

// Unsigned subtraction would wrap to a huge time if the clock stepped back; start 100 and now 90
// give 0 instead.
std::chrono::nanoseconds SearchBackfill::elapsedSince(std::uint64_t start) const {
    const std::uint64_t now = uptime_();
    return std::chrono::nanoseconds(now >= start ? static_cast<std::int64_t>(now - start) : 0);
}

SearchBackfill::Report SearchBackfill::enable(int maxSlices, std::int64_t maxRows,
                                              std::chrono::milliseconds budget) const {
    indexer_.setEnabled(true);
    return run(maxSlices, maxRows, budget);
}

void SearchBackfill::disable() const {
    indexer_.setEnabled(false);
}

// With 450 undeleted conversations, 200 rows a slice and time to spare, slices visit 200, 200 and
// 50; the third finds the end, and the fourth starts on messages. A maxSlices of 0 or less does
// nothing and reports unfinished.
SearchBackfill::Report SearchBackfill::run(int maxSlices, std::int64_t maxRows,
                                           std::chrono::milliseconds budget) const {
    Report report;
    if (maxSlices <= 0)
        return report;
    while (true) {
        SliceResult slice = runSlice(maxRows, budget);
        if (slice.kind == "conversation")
            report.conversationsIndexed += slice.rows;
        else if (slice.kind == "message")
            report.messagesIndexed += slice.rows;
        ++report.slices;
        report.finished = slice.finished;
        if (slice.finished || report.slices >= maxSlices)
            break;
    }
    return report;
}

SearchBackfill::SliceResult SearchBackfill::runSlice(std::int64_t maxRows,
                                                     std::chrono::milliseconds budget) const {
    if (!indexer_.isEnabled())
        return {0, {}, true, "disabled"};
    // An absent progress row is an empty optional, which compares unequal to "done", so a fresh
    // database begins here.
    if (progress(conversationCursorKey) != done)
        return conversationSlice(maxRows, budget);
    if (progress(messageCursorKey) != done)
        return messageSlice(maxRows, budget);
    return {0, {}, true, "done"};
}

bool SearchBackfill::conversationIndexReady() const {
    return indexer_.isEnabled() && progress(conversationCursorKey) == done;
}

SearchBackfill::SliceResult SearchBackfill::conversationSlice(std::int64_t maxRows,
                                                              std::chrono::milliseconds budget) const {
    return database_->transaction([&](db::KXDB& db) {
        const std::uint64_t start = uptime_();
        std::int64_t at = position(progress(conversationCursorKey));
        std::int64_t visited = 0;
        bool reachedEnd = false;
        while (visited < maxRows) {
            // The first row is exempt so that even a budget of 0 moves the walk on by one row per
            // slice.
            if (visited > 0 && elapsedSince(start) >= budget)
                break;
            auto row = db.queryOne("SELECT rowid AS rid, conversation_id\n"
                                   "FROM conversation\n"
                                   "WHERE rowid > ? AND deleted_ms IS NULL\n"
                                   "ORDER BY rowid\n"
                                   "LIMIT 1",
                                   {at});
            if (!row) {
                storeProgress(db, conversationCursorKey, std::string(done));
                reachedEnd = true;
                break;
            }
            // Checks the conversation again and opens a nested transaction; a trashed one loses
            // its entries here yet still counts as visited.
            indexer_.indexConversation(row->text("conversation_id"));
            at = row->int64("rid");
            ++visited;
        }
        if (!reachedEnd)
            storeProgress(db, conversationCursorKey, std::to_string(at));
        // Usually false even at the end, since messages come next; true when the message walk was
        // completed earlier.
        const bool finished = reachedEnd && progress(messageCursorKey) == done;
        return SliceResult{visited, elapsedSince(start), finished, "conversation"};
    });
}

SearchBackfill::SliceResult SearchBackfill::messageSlice(std::int64_t maxRows,
                                                         std::chrono::milliseconds budget) const {
    return database_->transaction([&](db::KXDB& db) {
        const std::uint64_t start = uptime_();
        std::int64_t at = position(progress(messageCursorKey));
        std::int64_t visited = 0;
        std::int64_t texts = 0;
        bool reachedEnd = false;
        const bool enabled = indexer_.isEnabled();
        while (visited < maxRows) {
            if (visited > 0 && elapsedSince(start) >= budget)
                break;
            // The left join keeps messages whose conversation has no cache row: they read as
            // 'none', get no entry, and the position still moves past them.
            auto row =
                db.queryOne("SELECT m.rowid AS rid, m.message_id, m.body_enc, m.body_format,\n"
                            "       COALESCE(d.state, 'none') AS cache_state\n"
                            "FROM message m\n"
                            "LEFT JOIN conversation_detail_cache d ON d.conversation_id = m.conversation_id\n"
                            "WHERE m.rowid > ?\n"
                            "ORDER BY m.rowid\n"
                            "LIMIT 1",
                            {at});
            if (!row) {
                storeProgress(db, messageCursorKey, std::string(done));
                reachedEnd = true;
                break;
            }
            const std::int64_t rid = row->int64("rid");
            const std::string state = (*row)["cache_state"].stringValue().value_or("none");
            if (state == "partial" || state == "full") {
                const std::string messageID = (*row)["message_id"].stringValue().value_or("");
                const std::vector<std::uint8_t> body =
                    (*row)["body_enc"].blobValue().value_or(db::SQLiteValue::Blob{});
                const auto format = (*row)["body_format"].stringValue();
                std::optional<std::string> text;
                // A given text function has the last word: when it returns nothing, the stored
                // bytes are not tried.
                if (messageText_) {
                    text = messageText_(messageID, body);
                } else if (!format || *format == "plain") {
                    // Only plain bodies are text; a sealed body that happens to be valid UTF-8 is not.
                    std::string bytes(body.begin(), body.end());
                    if (platform::text::isValidUTF8(bytes))
                        text = std::move(bytes);
                }
                if (text && !text->empty()) {
                    if (enabled)
                        if (auto own =
                                db.scalarInt64("SELECT rowid FROM message WHERE message_id = ?", {messageID}))
                            SearchIndexer::writeMessageEntry(db, *own, *text);
                    ++texts;
                }
            }
            at = rid;
            ++visited;
        }
        if (!reachedEnd)
            storeProgress(db, messageCursorKey, std::to_string(at));
        // Reports texts, not rows visited, so 0 can still mean progress. Messages are the last
        // phase, so their end is the end of the backfill.
        return SliceResult{texts, elapsedSince(start), reachedEnd, "message"};
    });
}

} // namespace zentrova::store
