#pragma once
// The relay operations the mirror writer needs, which every relay client offers. A client that can
// also read back what it wrote offers ConfirmedMirrorServerAPI as well; the writer looks at each call.

#include "kit/Models/Session.hpp"
#include "kit/Wire/CreateSessionRequest.hpp"
#include "kit/Wire/OutgoingMessage.hpp"
#include "platform/runtime/Async.hpp"

#include <string>
#include <vector>

namespace zentrova::kit {

class MirrorServerAPI {
public:
    virtual ~MirrorServerAPI() = default;

    /// The session that owns the request's tag: a new one or the one made earlier for that tag, whose
    /// metadata the request does not replace.
    virtual platform::Async<Session> createMirrorSession(CreateSessionRequest request) const = 0;
    /// Appends a batch; throws PeltoAPIError(invalidResponse) unless every message is confirmed.
    virtual platform::Async<void> sendMirrorMessages(std::string sessionID,
                                                     std::vector<OutgoingMessage> messages) const = 0;
    virtual platform::Async<void> archiveMirrorSession(std::string id) const = 0;
    virtual platform::Async<void> deleteMirrorSession(std::string id) const = 0;
    /// Every relay session of the account.
    virtual platform::Async<std::vector<Session>> listMirrorSessions() const = 0;
};

} // namespace zentrova::kit
