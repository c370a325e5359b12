#pragma once
// The relay reads that account transcripts need: one session record by id and pages of its messages.
// The relay client serves them through PeltoAccountTransport; tests pass their own. A transport that
// can also reach the relay's key-value store says so through `keyValueStore`.

#include "kit/Models/MessagePage.hpp"
#include "kit/Models/SessionPage.hpp"
#include "kit/Wire/MessageQuery.hpp"
#include "kit/Wire/SessionPageQuery.hpp"
#include "platform/runtime/Async.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::kit {
class UsageKeyValueTransport;
}

namespace zentrova::app {

class AccountTranscriptTransport {
public:
    AccountTranscriptTransport() = default;
    AccountTranscriptTransport(const AccountTranscriptTransport&) = delete;
    AccountTranscriptTransport& operator=(const AccountTranscriptTransport&) = delete;
    virtual ~AccountTranscriptTransport() = default;

    /// Throws the relay client's errors.
    virtual platform::Async<kit::SessionPage> sessions(kit::SessionPageQuery query) const = 0;
    /// Throws the relay client's errors.
    virtual platform::Async<kit::MessagePage> messages(std::string sessionID,
                                                       std::optional<kit::MessageQuery> query,
                                                       std::optional<int> limit,
                                                       std::optional<std::int64_t> maxBytes) const = 0;
    /// The relay's key-value store when this transport reaches it; nothing otherwise.
    virtual std::shared_ptr<const kit::UsageKeyValueTransport> keyValueStore() const { return nullptr; }
};

} // namespace zentrova::app
