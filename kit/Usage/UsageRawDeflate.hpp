#pragma once
// Raw DEFLATE data (no header, no checksum) of a whole buffer: the body of the usage zlib stream.

#include "platform/crypto/Bytes.hpp"

#include <optional>

namespace zentrova::kit {

struct UsageRawDeflate {
    /// The raw DEFLATE encoding of `input`; nothing when the encoder fails.
    static std::optional<platform::Bytes> deflate(platform::ByteView input);
};

} // namespace zentrova::kit
