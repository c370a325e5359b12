#pragma once
// The zlib stream of the usage document and of the inbox documents: the two-byte header 0x78 0x9C, a
// raw DEFLATE body and the Adler-32 of the uncompressed bytes, most significant byte first. Reading
// accepts any header of method 8 without a preset dictionary, and never decodes more than the caller's
// bound plus one byte, whatever the stream claims.

#include "platform/crypto/Bytes.hpp"

#include <cstdint>

namespace zentrova::kit {

struct UsageZlib {
    /// Throws UsageZlibError compressionFailed for empty input or a failing encoder.
    static platform::Bytes compress(platform::ByteView input);
    /// The decoded bytes. Throws UsageZlibError, testing in this order: malformed (under 7 bytes, a
    /// header not accepted, a body that does not inflate, ends early or gives no byte), tooLarge (more
    /// than `maxOutputBytes`; a negative bound counts as 0), checksumMismatch.
    static platform::Bytes decompress(platform::ByteView stream, std::int64_t maxOutputBytes);
    /// Adler-32 of RFC 1950; 1 for no bytes.
    static std::uint32_t adler32(platform::ByteView bytes);
};

} // namespace zentrova::kit
