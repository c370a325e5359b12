/*
 * Passes every call straight to one shared API client and adds no checks or retries of its own.
 * The coroutines reach the client through `api_`, so the transport has to stay alive until they
 * finish.
 */
#include "app/SessionsWindow/PeltoAccountTransport.hpp"

#include "kit/API/PeltoAPI.hpp"

namespace zentrova::app {

PeltoAccountTransport::PeltoAccountTransport(std::shared_ptr<const kit::PeltoAPI> api)
    : api_(std::move(api)) {}

platform::Async<kit::SessionPage> PeltoAccountTransport::sessions(kit::SessionPageQuery query) const {
    co_return co_await api_->sessions(std::move(query));
}

platform::Async<kit::MessagePage>
PeltoAccountTransport::messages(std::string sessionID, std::optional<kit::MessageQuery> query,
                                std::optional<int> limit, std::optional<std::int64_t> maxBytes) const {
    co_return co_await api_->messages(std::move(sessionID), query, limit, maxBytes);
}

platform::Async<kit::SendMessagesResponse>
PeltoAccountTransport::sendMessages(std::string sessionID, std::vector<kit::OutgoingMessage> messages) const {
    co_return co_await api_->sendMessages(std::move(sessionID), std::move(messages));
}

// Shares ownership of the client under its key-value interface, so the store stays valid after
// this transport is gone.
std::shared_ptr<const kit::UsageKeyValueTransport> PeltoAccountTransport::keyValueStore() const {
    return api_;
}

} // namespace zentrova::app
