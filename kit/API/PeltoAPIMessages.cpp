// The message endpoints of the relay client: pages of a session's messages by sequence number,
// appending a batch, and acknowledging what a client has stored.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/API/PeltoAPI.hpp"
#include "kit/API/PeltoAPIRequest.hpp"
#include "kit/API/SuccessAnswer.hpp"
#include "kit/Wire/RelayAckRequest.hpp"

#include <algorithm>

namespace zentrova::kit {

using platform::Async;
using platform::OrderedJson;

namespace {

/// "/v3/sessions/<id>/messages" with the id kept in one path segment.
std::string messagesPath(std::string_view sessionID) {
    // The id is encoded on its own before the fixed parts are joined, so an id such as "a/b"
    // becomes "a%2Fb" and adds no further path level. Callers must pass the result on as an
    // already encoded path.
    return "/v3/sessions/" + PeltoAPI::encodedPathSegment(sessionID) + "/messages";
}

// Builds {"messages": [{"content", "localId"}, ...]} in the order given. The list starts as an
// array, so an empty batch is sent as [] and not as null.
OrderedJson encoded(const std::vector<OutgoingMessage>& messages) {
    OrderedJson list = OrderedJson::array();
    for (const auto& message : messages) {
        OrderedJson item = OrderedJson::object();
        item["content"] = message.content;
        item["localId"] = message.localId;
        list.push_back(std::move(item));
    }
    OrderedJson body = OrderedJson::object();
    body["messages"] = std::move(list);
    return body;
}

OrderedJson encoded(const RelayAckRequest& request) {
    OrderedJson cursors = OrderedJson::array();
    for (const auto& cursor : request.cursors) {
        OrderedJson item = OrderedJson::object();
        item["sessionId"] = cursor.sessionId;
        item["ackedSeq"] = cursor.ackedSeq;
        cursors.push_back(std::move(item));
    }
    OrderedJson body = OrderedJson::object();
    body["clientId"] = request.clientId;
    body["kind"] = request.kind;
    body["cursors"] = std::move(cursors);
    // Without a client version the key is left out altogether; it is not sent as null.
    if (request.clientVersion)
        body["clientVersion"] = *request.clientVersion;
    return body;
}

} // namespace

// Each absent argument leaves its query item out, so a call with none of them sends a bare GET.
// The page decodes itself if MessagePage offers a lenient decode, otherwise through the JSON path
// of PeltoAPI::decode.
Async<MessagePage> PeltoAPI::messages(std::string sessionID, std::optional<MessageQuery> query,
                                      std::optional<int> limit, std::optional<std::int64_t> maxBytes) const {
    auto path = messagesPath(sessionID);
    std::vector<QueryItem> items;
    if (query)
        items.push_back(query->queryItem());
    if (limit)
        items.push_back({"limit", std::to_string(*limit)});
    // Zero and negative budgets count as no budget, and larger ones are cut to
    // MessageQuery::maxBytesCeiling. With a budget of 0 no max_bytes item is sent; with 1 the item
    // carries 1.
    if (maxBytes && *maxBytes >= 1)
        items.push_back({"max_bytes", std::to_string(std::min(*maxBytes, MessageQuery::maxBytesCeiling))});
    std::string method = "GET";
    auto answer = co_await requestWithMeta<MessagePage>(method, path, items, std::nullopt, true, true);
    co_return std::move(answer.value);
}

// Pages backwards from latestSequenceSentinel, so the caller gets the newest messages without
// knowing the current highest sequence number.
Async<MessagePage> PeltoAPI::latestMessages(std::string sessionID, int limit,
                                            std::optional<std::int64_t> maxBytes) const {
    co_return co_await messages(std::move(sessionID), MessageQuery::beforeSeq(latestSequenceSentinel), limit,
                                maxBytes);
}

// Collects the messages after a sequence number by asking for page after page until one reports no
// more. From after = 0 with limit = 2, a page holding 1 and 2 moves the cursor to 2; the next
// request asks for what follows 2, and if it brings 3 with nothing more, three messages are
// returned. A request that throws ends the whole call, and the pages gathered so far are lost.
Async<std::vector<SessionMessage>> PeltoAPI::allMessages(std::string sessionID, std::int64_t after,
                                                         int limit) const {
    auto path = messagesPath(sessionID);
    std::vector<SessionMessage> gathered;
    std::int64_t cursor = after;
    for (;;) {
        std::vector<QueryItem> items = {MessageQuery::afterSeq(cursor).queryItem(),
                                        {"limit", std::to_string(limit)}};
        std::string method = "GET";
        auto answer = co_await requestWithMeta<MessagePage>(method, path, items, std::nullopt, true, true);
        const auto& page = answer.value;
        // Starting from the cursor makes an empty page leave highest equal to it, which ends the
        // loop even if the page claims more. Taking the maximum also means that the messages
        // within a page need not be sorted.
        std::int64_t highest = cursor;
        for (const auto& message : page.messages()) {
            gathered.push_back(message);
            highest = std::max(highest, message.seq);
        }
        // A page that does not move past the cursor would be asked for again and again.
        if (!page.hasMore() || highest <= cursor)
            co_return gathered;
        cursor = highest;
    }
}

// The batch goes out as one POST. The response is returned unchecked; sendMirrorMessages is the
// caller that compares its receipts with the local ids it sent.
Async<SendMessagesResponse> PeltoAPI::sendMessages(std::string sessionID,
                                                   std::vector<OutgoingMessage> messages) const {
    auto path = messagesPath(sessionID);
    std::optional<std::string> body = encodeBody(encoded(messages));
    std::vector<QueryItem> noQuery;
    std::string method = "POST";
    auto answer = co_await requestWithMeta<SendMessagesResponse>(method, path, noQuery, body, true, true);
    co_return std::move(answer.value);
}

// The decoded answer is dropped, so a caller learns of a failure only through an exception. The
// path is fixed and holds no id, hence the flag for an already encoded path is false here, unlike
// in the session message calls.
Async<void> PeltoAPI::acknowledgeRelayMessages(std::string clientId, std::optional<std::string> clientVersion,
                                               std::vector<RelayAckCursor> cursors) const {
    RelayAckRequest request(std::move(clientId), std::move(cursors), std::move(clientVersion));
    std::optional<std::string> body = encodeBody(encoded(request));
    std::vector<QueryItem> noQuery;
    std::string method = "POST";
    std::string path = "/v1/kx/ack";
    co_await requestWithMeta<SuccessAnswer>(method, path, noQuery, body, false, true);
}

} // namespace zentrova::kit
