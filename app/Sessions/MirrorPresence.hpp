#pragma once
// What the mirror engines need of the realtime channel: marking a mirrored session alive and writing
// its encrypted metadata at an expected version.

#include "kit/Realtime/RealtimeModels.hpp"
#include "platform/runtime/Async.hpp"

#include <cstdint>
#include <string>

namespace zentrova::app {

class MirrorPresence {
public:
    virtual ~MirrorPresence() = default;
    /// Marks the relay session alive; gives up quietly.
    virtual platform::Async<void> alive(std::string sessionId) = 0;
    /// Throws PeltoRealtimeError (notConnected without an account or a channel) and the channel's errors.
    virtual platform::Async<kit::RealtimeMetadataUpdate>
    updateMetadata(std::string sessionId, std::int64_t expectedVersion, std::string encryptedMetadata) = 0;
};

} // namespace zentrova::app
