#pragma once
// One read of a relayed stream: bytes (possibly none) and whether the stream has ended.

#include "platform/crypto/Bytes.hpp"

namespace zentrova::kit {

struct LocalStreamChunk {
    platform::Bytes data;
    bool done = false;
    friend bool operator==(const LocalStreamChunk&, const LocalStreamChunk&) = default;
};

} // namespace zentrova::kit
