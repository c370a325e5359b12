#pragma once
// One transcript line on its way to a mirrored relay session: its local id and its message body (the
// UTF-8 JSON of one relay message), not yet sealed.

#include "platform/crypto/Bytes.hpp"

#include <string>

namespace zentrova::kit {

struct MirrorOutgoingMessage {
    std::string localId;
    platform::Bytes record;

    friend bool operator==(const MirrorOutgoingMessage&, const MirrorOutgoingMessage&) = default;
};

} // namespace zentrova::kit
