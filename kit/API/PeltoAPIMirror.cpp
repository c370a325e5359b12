// The mirror writer's relay operations, each over one general session or message call: creating or
// adopting a session by tag, appending confirmed batches, archiving, deleting, listing, and reading
// back one session or one message.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/API/PeltoAPI.hpp"

#include <algorithm>
#include <set>

namespace zentrova::kit {

using platform::Async;

namespace {

constexpr int mirrorListingPageSize = 200;

} // namespace

Async<Session> PeltoAPI::createMirrorSession(CreateSessionRequest request) const {
    co_return co_await createSession(std::move(request));
}

Async<void> PeltoAPI::sendMirrorMessages(std::string sessionID, std::vector<OutgoingMessage> messages) const {
    std::set<std::string> sent;
    for (const auto& message : messages)
        sent.insert(message.localId);
    auto response = co_await sendMessages(std::move(sessionID), std::move(messages));
    // Messages sharing a local id leave fewer ids than receipts, which the check refuses.
    response.confirmedReceipts(sent);
}

Async<void> PeltoAPI::archiveMirrorSession(std::string id) const {
    co_await archiveSession(std::move(id));
}

Async<void> PeltoAPI::deleteMirrorSession(std::string id) const {
    co_await deleteSession(std::move(id));
}

Async<std::vector<Session>> PeltoAPI::listMirrorSessions() const {
    co_return co_await allSessions(mirrorListingPageSize, std::nullopt);
}

Async<SendMessagesResponse> PeltoAPI::submitMirrorBatch(std::string sessionID,
                                                        std::vector<OutgoingMessage> messages) const {
    co_return co_await sendMessages(std::move(sessionID), std::move(messages));
}

Async<std::optional<Session>> PeltoAPI::readMirrorSession(std::string id) const {
    std::vector<std::string> ids{id};
    auto lookup = co_await sessions(std::move(ids));
    std::optional<Session> result;
    if (std::find(lookup.absent.begin(), lookup.absent.end(), id) != lookup.absent.end())
        co_return result;
    auto found = std::find_if(lookup.sessions.begin(), lookup.sessions.end(),
                              [&](const Session& s) { return s.id == id; });
    if (found != lookup.sessions.end())
        result = std::move(*found);
    co_return result;
}

Async<std::optional<SessionMessage>> PeltoAPI::readMirrorMessage(std::string sessionID,
                                                                 std::int64_t seq) const {
    if (seq < 1)
        co_return std::optional<SessionMessage>();
    std::optional<SessionMessage> result;
    auto page = co_await messages(std::move(sessionID), MessageQuery::afterSeq(seq - 1), 1, std::nullopt);
    auto found = std::find_if(page.messages().begin(), page.messages().end(),
                              [&](const SessionMessage& m) { return m.seq == seq; });
    if (found != page.messages().end())
        result = *found;
    co_return result;
}

} // namespace zentrova::kit
