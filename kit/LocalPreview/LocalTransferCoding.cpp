/*
 * Turns one received body field into plain bytes or a LocalTunnelError, with the size limit
 * applied to the decoded bytes in each coding.
 */
#include "kit/LocalPreview/LocalTransferCoding.hpp"

#include "kit/LocalPreview/LocalTunnelError.hpp"
#include "platform/compression/CompressionError.hpp"
#include "platform/compression/Zlib.hpp"

#include <string>

namespace zentrova::kit {

platform::Bytes LocalTransferCoding::decode(platform::Bytes bytes, std::string_view encoding) {
    if (encoding.empty() || encoding == "identity") {
        // Exactly 1048576 bytes pass; one more is refused.
        if (static_cast<std::int64_t>(bytes.size()) > maxBodyBytes)
            throw LocalTunnelError::malformedResponse();
        return bytes;
    }
    if (encoding == "deflate-raw") {
        // An empty field is an empty body. Without this return it would end as malformedResponse,
        // since an empty inflated result is refused below.
        if (bytes.empty())
            return {};
        platform::compression::Inflated inflated;
        try {
            // The limit goes into the inflater itself, so a small input cannot expand without
            // bound before its size is checked.
            inflated = platform::compression::Zlib::inflate(bytes, platform::compression::Framing::raw,
                                                            static_cast<std::size_t>(maxBodyBytes));
        } catch (const platform::compression::CompressionError&) {
            throw LocalTunnelError::malformedResponse();
        }
        // Nothing inflated, or more than the limit: neither is a body the phone takes.
        if (!inflated.complete || inflated.bytes.empty())
            throw LocalTunnelError::malformedResponse();
        // A member of a local is not moved implicitly; without the move the body would be copied.
        return std::move(inflated.bytes);
    }
    throw LocalTunnelError::unsupportedEncoding(std::string(encoding));
}

} // namespace zentrova::kit
