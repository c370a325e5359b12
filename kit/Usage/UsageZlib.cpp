/*
 * Wraps raw DEFLATE data in a zlib header and checksum, and unwraps such streams under a caller's
 * size limit. Both directions run the same Adler-32 over the uncompressed bytes: one appends it,
 * the other compares it after inflating. Failures of the codecs are turned into this module's own
 * error codes.
 */
#include "kit/Usage/UsageZlib.hpp"

#include "kit/Usage/UsageRawDeflate.hpp"
#include "kit/Usage/UsageZlibError.hpp"
#include "platform/compression/CompressionError.hpp"
#include "platform/compression/Zlib.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace compression = platform::compression;
using platform::Bytes;
using platform::ByteView;

namespace {

const char* nameOf(UsageZlibError::Code code) {
    switch (code) {
    case UsageZlibError::Code::compressionFailed:
        return "compressionFailed";
    case UsageZlibError::Code::malformed:
        return "malformed";
    case UsageZlibError::Code::checksumMismatch:
        return "checksumMismatch";
    case UsageZlibError::Code::tooLarge:
        return "tooLarge";
    }
    return "usage zlib error";
}

// The low four bits, 8, name DEFLATE. Together the two bytes make 30876, which is 31 times 996, so
// they pass the header test in decompress.
constexpr std::uint8_t headerCMF = 0x78;
constexpr std::uint8_t headerFLG = 0x9C;

} // namespace

UsageZlibError::UsageZlibError(Code c)
    : Error(nameOf(c))
    , code(c) {}

// Keeps two running sums, the second adding up the first, so byte order matters. The single byte
// 97 makes both sums 98 and the result 0x00620062.
std::uint32_t UsageZlib::adler32(ByteView bytes) {
    constexpr std::uint32_t modulus = 65521;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    // 5552 bytes is the longest run whose sums cannot pass 32 bits before the modulus is taken.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = std::min(bytes.size(), at + 5552);
        for (; at < end; ++at) {
            a += bytes[at];
            b += a;
        }
        a %= modulus;
        b %= modulus;
    }
    return (b << 16) | a;
}

Bytes UsageZlib::compress(ByteView input) {
    if (input.empty())
        throw UsageZlibError(UsageZlibError::Code::compressionFailed);
    auto body = UsageRawDeflate::deflate(input);
    if (!body)
        throw UsageZlibError(UsageZlibError::Code::compressionFailed);
    const auto check = adler32(input);
    Bytes out;
    // Six extra bytes: two of header and four of checksum.
    out.reserve(body->size() + 6);
    out.push_back(headerCMF);
    out.push_back(headerFLG);
    out.insert(out.end(), body->begin(), body->end());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(check >> shift));
    return out;
}

Bytes UsageZlib::decompress(ByteView stream, std::int64_t maxOutputBytes) {
    // Header and checksum take 6 bytes, so 7 leaves at least one for the body and keeps the fixed
    // offsets below in range.
    if (stream.size() < 7)
        throw UsageZlibError(UsageZlibError::Code::malformed);
    const unsigned cmf = stream[0];
    const unsigned flg = stream[1];
    // Checks in turn the method, the header's divisibility by 31 and the preset dictionary flag.
    if ((cmf & 0x0F) != 8 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0)
        throw UsageZlibError(UsageZlibError::Code::malformed);
    const auto body = stream.subspan(2, stream.size() - 6);
    const auto tail = stream.subspan(stream.size() - 4);
    const std::uint32_t expected = (std::uint32_t(tail[0]) << 24) | (std::uint32_t(tail[1]) << 16) |
                                   (std::uint32_t(tail[2]) << 8) | std::uint32_t(tail[3]);
    // Clamped before the cast, because a negative bound would otherwise become a huge unsigned
    // one.
    const auto bound = static_cast<std::size_t>(std::max<std::int64_t>(0, maxOutputBytes));
    compression::Inflated inflated;
    try {
        inflated = compression::Zlib::inflate(body, compression::Framing::raw, bound);
    } catch (const compression::CompressionError&) {
        throw UsageZlibError(UsageZlibError::Code::malformed);
    }
    // Tested before the checksum, which is only meaningful over the complete output.
    if (!inflated.complete)
        throw UsageZlibError(UsageZlibError::Code::tooLarge);
    if (inflated.bytes.empty())
        throw UsageZlibError(UsageZlibError::Code::malformed);
    if (adler32(inflated.bytes) != expected)
        throw UsageZlibError(UsageZlibError::Code::checksumMismatch);
    // The explicit move is needed because a returned member is not moved implicitly.
    return std::move(inflated.bytes);
}

} // namespace zentrova::kit
