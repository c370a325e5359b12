// The session endpoints of the relay client: listing, creating, archiving and deleting relay sessions
// and sending push events on their behalf.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/API/PeltoAPI.hpp"
#include "kit/API/PeltoAPIRequest.hpp"
#include "kit/API/SuccessAnswer.hpp"
#include "kit/Models/SessionEnvelope.hpp"

#include <set>

namespace zentrova::kit {

using platform::Async;
using platform::OrderedJson;

namespace {

// Tag and metadata are always written; the three optional fields appear only when set, so the
// relay sees a missing key and not a null.
OrderedJson encoded(const CreateSessionRequest& request) {
    OrderedJson j = OrderedJson::object();
    j["tag"] = request.tag;
    j["metadata"] = request.metadata;
    if (request.agentState)
        j["agentState"] = *request.agentState;
    if (request.dataEncryptionKey)
        j["dataEncryptionKey"] = *request.dataEncryptionKey;
    if (request.projectId)
        j["projectId"] = *request.projectId;
    return j;
}

// Absent data leaves the "data" key out, while data that is present but empty is sent as {}. Code
// that changes this should keep the two cases apart.
OrderedJson encoded(const SessionPushEventRequest& event) {
    OrderedJson j = OrderedJson::object();
    j["kind"] = event.kind;
    j["title"] = event.title;
    j["body"] = event.body;
    if (event.data) {
        OrderedJson data = OrderedJson::object();
        for (const auto& [name, value] : *event.data)
            data[name] = value;
        j["data"] = std::move(data);
    }
    return j;
}

/// "/v1/sessions/<id>" with the id kept in one path segment, so that no id can reach another route.
std::string sessionPath(std::string_view id, std::string_view rest = {}) {
    // The rest is appended after the id has been encoded, so its slash stays a separator: id "a/b"
    // with "/archive" gives "/v1/sessions/a%2Fb/archive".
    return "/v1/sessions/" + PeltoAPI::encodedPathSegment(id) + std::string(rest);
}

} // namespace

// Shares the request with sessionsPage and drops the server date, for callers that need only the
// page.
Async<SessionPage> PeltoAPI::sessions(SessionPageQuery query) const {
    auto answer = co_await sessionsPage(std::move(query));
    co_return std::move(answer.page);
}

// The server date comes from the metadata of the answer, not from its body, which is why it is
// returned beside the page.
Async<PeltoAPI::SessionsPage> PeltoAPI::sessionsPage(SessionPageQuery query) const {
    auto items = query.queryItems();
    std::string method = "GET";
    std::string path = "/v2/sessions";
    auto answer = co_await requestWithMeta<SessionPage>(method, path, items, std::nullopt, false, false);
    co_return SessionsPage{std::move(answer.value), answer.meta.serverDate};
}

// Looks sessions up by id with a single page request. The absent list is handed on next to the
// sessions found, so that a caller such as readMirrorSession can tell an id reported as absent
// from one that was merely not returned.
Async<PeltoAPI::SessionLookup> PeltoAPI::sessions(std::vector<std::string> ids) const {
    SessionPageQuery query;
    query.ids = std::move(ids);
    auto page = co_await sessions(std::move(query));
    co_return SessionLookup{std::move(page.sessions), std::move(page.absent)};
}

// Follows nextCursor from page to page, sending the same limit and order each time. The first
// request has no cursor; if it answers with "a", the second asks from "a", and if that one answers
// without a cursor, both pages are returned in order. Sessions are appended as they come, so one
// that turns up on two pages is in the result twice.
Async<std::vector<Session>> PeltoAPI::allSessions(int limit, std::optional<SessionOrder> order) const {
    std::vector<Session> gathered;
    std::set<std::string> seenCursors;
    std::optional<std::string> cursor;
    for (;;) {
        SessionPageQuery query;
        query.cursor = cursor;
        query.limit = limit;
        query.order = order;
        auto page = co_await sessions(std::move(query));
        // The last page carries no cursor but may still hold sessions, so they are added before
        // returning.
        if (!page.nextCursor) {
            gathered.insert(gathered.end(), page.sessions.begin(), page.sessions.end());
            co_return gathered;
        }
        // A cursor seen before would only repeat pages already gathered.
        if (!seenCursors.insert(*page.nextCursor).second)
            co_return gathered;
        gathered.insert(gathered.end(), page.sessions.begin(), page.sessions.end());
        // Set only after the page has been gathered; the next round copies it into a fresh query,
        // because the previous query was moved away.
        cursor = page.nextCursor;
    }
}

// Makes one request and returns the sessions of that page alone, without following a cursor. With
// no limit the query stays empty.
Async<std::vector<Session>> PeltoAPI::activeSessions(std::optional<int> limit) const {
    std::vector<QueryItem> items;
    if (limit)
        items.push_back({"limit", std::to_string(*limit)});
    std::string method = "GET";
    std::string path = "/v2/sessions/active";
    auto answer = co_await requestWithMeta<SessionPage>(method, path, items, std::nullopt, false, false);
    co_return std::move(answer.value.sessions);
}

// Once the update-required latch is set, creation fails at once with the same HTTP 426 error the
// relay would give, and no request is sent. The other session calls here do not consult the latch.
Async<Session> PeltoAPI::createSession(CreateSessionRequest request) const {
    if (updateRequiredLatch().value())
        throw PeltoAPIError::http(426);
    auto body = encoded(request);
    try {
        auto envelope = co_await post<SessionEnvelope>("/v1/sessions", body);
        co_return std::move(envelope.session);
    } catch (const PeltoAPIError& e) {
        // Only an HTTP 426 sets the latch; a time-out or a 500 leaves it alone, so a later attempt
        // still reaches the relay. The error is rethrown unchanged in either case.
        if (e.code == PeltoAPIError::Code::http && e.status == 426)
            updateRequiredLatch().set();
        throw;
    }
}

// The call has no content of its own, so a JSON null goes through encodeBody, whereas
// deleteSession passes no body at all.
Async<SuccessResponse> PeltoAPI::archiveSession(std::string id) const {
    auto path = sessionPath(id, "/archive");
    std::optional<std::string> body = encodeBody(OrderedJson(nullptr));
    std::vector<QueryItem> noQuery;
    std::string method = "POST";
    auto answer = co_await requestWithMeta<SuccessAnswer>(method, path, noQuery, body, true, false);
    co_return std::move(answer.value.response);
}

Async<SuccessResponse> PeltoAPI::deleteSession(std::string id) const {
    auto path = sessionPath(id);
    std::vector<QueryItem> noQuery;
    std::string method = "DELETE";
    auto answer = co_await requestWithMeta<SuccessAnswer>(method, path, noQuery, std::nullopt, true, false);
    co_return std::move(answer.value.response);
}

// The session id travels in the path only; the body holds just the event's own fields.
Async<SessionPushEventResponse> PeltoAPI::sendSessionPushEvent(std::string sessionID,
                                                               SessionPushEventRequest event) const {
    auto path = sessionPath(sessionID, "/push-event");
    std::optional<std::string> body = encodeBody(encoded(event));
    std::vector<QueryItem> noQuery;
    std::string method = "POST";
    auto answer =
        co_await requestWithMeta<SessionPushEventResponse>(method, path, noQuery, body, true, false);
    co_return std::move(answer.value);
}

} // namespace zentrova::kit
