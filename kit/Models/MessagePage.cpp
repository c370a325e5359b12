/*
 * Turns a relay response into messages sorted by `seq` and derives the paging cursors from the two
 * ends. Both decoding paths finish in the sorting constructor, which is why the cursors can read
 * the first and last message without a search.
 */
#include "kit/Models/MessagePage.hpp"

#include "kit/Models/PageMetadata.hpp"
#include "kit/Models/RecordDecoder.hpp"
#include "kit/Models/RecordFields.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

MessagePage::MessagePage(std::vector<SessionMessage> messages, std::optional<bool> hasMore)
    : messages_(std::move(messages))
    , messagesHasMore_(hasMore) {
    std::stable_sort(messages_.begin(), messages_.end(),
                     [](const SessionMessage& a, const SessionMessage& b) { return a.seq < b.seq; });
}

MessagePage MessagePage::decode(std::string_view body, const PeltoAPILogger& logger) {
    const Json document = RecordDecoder::parseDocument(body);
    auto messages = RecordDecoder::decodeElements<SessionMessage>(
        document, "messages", [&logger](std::size_t position, const std::exception& error) {
            logger.log("PeltoAPI skipped messages[" + std::to_string(position) + "]: " + error.what());
        });
    PageMetadata meta = PageMetadata::decode(document);
    // An absent flag is stored as false, so messagesHasMore() is never empty on a decoded page.
    return MessagePage(std::move(messages), meta.hasMore.value_or(false));
}

std::optional<std::int64_t> MessagePage::nextBeforeSeq() const {
    // The test also guards front(), which is undefined on an empty vector. Messages that arrive as
    // 7, 5, 6 are held as 5, 6, 7, so this gives 5 and nextAfterSeq() gives 7.
    if (!hasMore() || messages_.empty())
        return std::nullopt;
    return messages_.front().seq;
}

std::optional<std::int64_t> MessagePage::nextAfterSeq() const {
    if (!hasMore() || messages_.empty())
        return std::nullopt;
    return messages_.back().seq;
}

void from_json(const Json& j, MessagePage& v) {
    json::requireObject(j, "message page");
    auto messages = RecordDecoder::decodeElements<SessionMessage>(j, "messages");
    v = MessagePage(std::move(messages), json::tolerantBool(j, "hasMore").value_or(false));
}

} // namespace zentrova::kit
