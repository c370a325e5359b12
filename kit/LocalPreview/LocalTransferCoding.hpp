#pragma once
// Undoes the transfer coding of one body field of a tunnel reply, never giving more than 1 MiB.

#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <string_view>

namespace zentrova::kit {

struct LocalTransferCoding {
    /// The most bytes one decoded body field may hold.
    static constexpr std::int64_t maxBodyBytes = 1048576;

    /// "identity" (or empty) passes the bytes; "deflate-raw" inflates raw DEFLATE into at most the limit.
    /// Throws LocalTunnelError: malformedResponse for more than the limit or data that does not inflate,
    /// unsupportedEncoding for any other coding.
    static platform::Bytes decode(platform::Bytes bytes, std::string_view encoding);
};

} // namespace zentrova::kit
