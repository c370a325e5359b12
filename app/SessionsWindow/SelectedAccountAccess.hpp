#pragma once
// A selected account session: the account identity it was read with, the transport made for it, its
// decrypted metadata and crypto, and the version it was seen at.

#include "app/Sessions/UsageAccountContext.hpp"
#include "app/SessionsWindow/AccountTranscriptTransport.hpp"
#include "app/SessionsWindow/AccountTranscriptVersion.hpp"
#include "kit/Models/Session.hpp"
#include "kit/Models/SessionMetadata.hpp"
#include "kit/SessionCrypto.hpp"

#include <memory>

namespace zentrova::app {

struct SelectedAccountAccess {
    UsageAccountContext account;
    std::shared_ptr<AccountTranscriptTransport> transport;
    kit::SessionMetadata metadata;
    kit::SessionCrypto crypto;
    AccountTranscriptVersion version;

    /// Whether this computer may type messages into the session: an active, running session that the
    /// daemon started, no mirror, adoption, background run, bot, assistant block or parent, and an
    /// agent state (when there is one) that is idle and waits for nobody. Anything that cannot be
    /// decrypted or decoded answers false.
    static bool messageChannelAvailable(const kit::Session& session, const kit::SessionMetadata& metadata,
                                        const kit::SessionCrypto& crypto);
};

} // namespace zentrova::app
