#pragma once
// What creating, summarising and hinting a mirrored session all derive first: the session's data key,
// the crypto over it and the create request that finds or makes the relay session.

#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Wire/CreateSessionRequest.hpp"

#include <memory>

namespace zentrova::kit {

struct MirrorSessionWriter::Prepared {
    platform::Bytes dataKey;
    std::shared_ptr<const SessionCrypto> crypto;
    CreateSessionRequest request;
};

} // namespace zentrova::kit
