/*
 * Adapts a shared API client to the reply transport interface. SelectedAccountReply finds out by a
 * dynamic_cast to that base whether a transport can post, so deriving from it is what makes
 * replies possible here.
 */
#pragma once
// The relay client as the transport of account transcripts and replies, with its key-value store.

#include "app/SessionsWindow/AccountReplyTransport.hpp"

#include <memory>

namespace zentrova::kit {
// A forward declaration is enough for a shared_ptr member and keeps the client's header out of the
// includers.
class PeltoAPI;
}

namespace zentrova::app {

class PeltoAccountTransport final : public AccountReplyTransport {
public:
    explicit PeltoAccountTransport(std::shared_ptr<const kit::PeltoAPI> api);

    platform::Async<kit::SessionPage> sessions(kit::SessionPageQuery query) const override;
    platform::Async<kit::MessagePage> messages(std::string sessionID, std::optional<kit::MessageQuery> query,
                                               std::optional<int> limit,
                                               std::optional<std::int64_t> maxBytes) const override;
    platform::Async<kit::SendMessagesResponse>
    sendMessages(std::string sessionID, std::vector<kit::OutgoingMessage> messages) const override;
    std::shared_ptr<const kit::UsageKeyValueTransport> keyValueStore() const override;

private:
    std::shared_ptr<const kit::PeltoAPI> api_;
};

} // namespace zentrova::app
