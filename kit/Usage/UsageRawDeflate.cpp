#include "kit/Usage/UsageRawDeflate.hpp"

#include "platform/compression/CompressionError.hpp"
#include "platform/compression/Zlib.hpp"

namespace zentrova::kit {

namespace compression = platform::compression;

std::optional<platform::Bytes> UsageRawDeflate::deflate(platform::ByteView input) {
    // Room for incompressible input and the block headers around it.
    const std::size_t capacity = input.size() + input.size() / 8 + 128;
    try {
        return compression::Zlib::deflate(input, compression::Framing::raw, capacity);
    } catch (const compression::CompressionError&) {
        return std::nullopt;
    }
}

} // namespace zentrova::kit
