/*
 * Picks conversations whose cached detail may go and has MessageStore delete them one by one. The
 * protected set is built once at the start of evict and shared by the age pass and the size pass.
 * The total is measured between the two, so space freed by age counts before anything goes for
 * size.
 */
#include "store/Conversations/DetailCacheEvictor.hpp"

#include "db/KXDB.hpp"
#include "store/Conversations/MessageStore.hpp"

namespace zentrova::store {

DetailCacheEvictor::DetailCacheEvictor(db::KXDB& database, Limits limits, Clock now)
    : database_(&database)
    , limits_(limits)
    , now_(std::move(now)) {}

std::set<std::string> DetailCacheEvictor::protectedConversationIDs() const {
    std::set<std::string> ids;
    auto collect = [&](const std::string& sql) {
        for (const auto& row : database_->query(sql)) {
            try {
                if (auto id = row.optionalText("conversation_id"))
                    ids.insert(*id);
            } catch (...) {
                // A row whose id cannot be read protects nothing.
            }
        }
    };
    collect("SELECT conversation_id FROM conversation_state WHERE needs_user = 1 AND deleted_ms IS NULL");
    // A draft with an empty attachment array protects nothing; DISTINCT saves repeated rows when a
    // conversation has several such drafts.
    collect("SELECT DISTINCT conversation_id FROM draft WHERE deleted_ms IS NULL AND conversation_id IS NOT "
            "NULL AND attachments_json IS NOT NULL AND json_array_length(attachments_json) > 0");
    return ids;
}

DetailCacheEvictionResult DetailCacheEvictor::evict(const std::set<std::string>& openConversationIDs) const {
    auto protectedIDs = protectedConversationIDs();
    protectedIDs.insert(openConversationIDs.begin(), openConversationIDs.end());
    const auto now = now_();
    MessageStore messages(*database_, now_);
    DetailCacheEvictionResult result;
    auto freed = [&](std::int64_t bytes) {
        result.bytesFreed = MessageStore::saturatingAdd(result.bytesFreed, bytes);
    };

    // A row without an age mark never expires here; a mark equal to now already has.
    for (const auto& row : database_->query(
             "SELECT conversation_id, bytes FROM conversation_detail_cache WHERE state IN ('partial','full') "
             "AND evict_after_ms IS NOT NULL AND evict_after_ms <= ? ORDER BY last_opened_ms ASC",
             {now})) {
        std::string id;
        try {
            id = row.text("conversation_id");
        } catch (...) {
            continue;
        }
        if (protectedIDs.count(id))
            continue;
        // A deletion that reports false is left out of both the list and the freed bytes.
        if (!messages.deleteDetail(id))
            continue;
        result.evictedConversationIDs.push_back(id);
        std::int64_t bytes = 0;
        try {
            bytes = row.optionalInt64("bytes").value_or(0);
        } catch (...) {
            // The detail is gone already; only the freed byte count is short.
        }
        freed(bytes);
    }

    auto total = messages.totalBytes();
    // A total exactly at the limit evicts nothing. With a limit of 100, a total of 130 and
    // candidates of 20, 15 and 40 bytes, the total falls to 110, then 95, and the third stays.
    if (total > limits_.maxBytes) {
        for (const auto& candidate : messages.lruCandidates(sizePassCandidates)) {
            if (total <= limits_.maxBytes)
                break;
            if (protectedIDs.count(candidate.conversationID))
                continue;
            if (!messages.deleteDetail(candidate.conversationID))
                continue;
            result.evictedConversationIDs.push_back(candidate.conversationID);
            freed(candidate.bytes);
            total = MessageStore::saturatingAdd(total, -candidate.bytes);
        }
    }
    // Measured again, because the running total above rests on the recorded sizes of the
    // candidates.
    result.remainingBytes = messages.totalBytes();
    result.protectedCount = static_cast<int>(protectedIDs.size());
    return result;
}

} // namespace zentrova::store
