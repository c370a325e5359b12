// The bounded zlib stream of the usage documents.

#include "kit/Usage/UsageZlib.hpp"

#include "kit/Usage/UsageRawDeflate.hpp"
#include "kit/Usage/UsageZlibError.hpp"
#include "platform/compression/Zlib.hpp"
#include "testing/ThrownCode.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace zentrova::kit;
using zentrova::platform::Bytes;
using zentrova::platform::bytesOf;
using zentrova::testing::thrownCode;
namespace compression = zentrova::platform::compression;
using UsageZlibCode = UsageZlibError::Code;

namespace {

std::optional<UsageZlibCode> decompressError(const Bytes& stream, std::int64_t bound = 1 << 20) {
    return thrownCode<UsageZlibError>([&] { UsageZlib::decompress(stream, bound); });
}

/// A zlib stream with our own header and trailer around a raw body.
Bytes framed(std::uint8_t cmf, std::uint8_t flg, const Bytes& body, std::uint32_t check) {
    Bytes out{cmf, flg};
    out.insert(out.end(), body.begin(), body.end());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(check >> shift));
    return out;
}

/// Raw DEFLATE data of one fixed-code block that repeats a zero byte: a literal, then `repeats`
/// copies of 258 bytes at distance 1 (13 bits each), so a few bytes claim a great deal of output.
Bytes zeroBomb(std::uint64_t repeats, bool final) {
    Bytes out;
    std::uint64_t bits = 0;
    int count = 0;
    auto put = [&](std::uint32_t value, int width) { // LSB first
        bits |= static_cast<std::uint64_t>(value) << count;
        count += width;
        while (count >= 8) {
            out.push_back(static_cast<std::uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    auto reversed = [](std::uint32_t code, int width) { // Huffman codes go most significant bit first
        std::uint32_t flipped = 0;
        for (int i = 0; i < width; ++i)
            flipped |= ((code >> i) & 1u) << (width - 1 - i);
        return flipped;
    };
    auto putCode = [&](std::uint32_t code, int width) { put(reversed(code, width), width); };
    put(final ? 1 : 0, 1);
    put(1, 2);                                                            // fixed Huffman codes
    putCode(0x30, 8);                                                     // literal 0
    const std::uint32_t copy = reversed(0xC5, 8) | (reversed(0, 5) << 8); // length 258, distance 1
    for (std::uint64_t i = 0; i < repeats; ++i)
        put(copy, 13);
    putCode(0, 7); // end of block
    if (count > 0)
        out.push_back(static_cast<std::uint8_t>(bits));
    return out;
}

long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(UsageZlibTest, CompressesWithOurHeaderAndTrailer) {
    EXPECT_EQ(thrownCode<UsageZlibError>([] { UsageZlib::compress({}); }), UsageZlibCode::compressionFailed);

    const Bytes one{0x41};
    auto stream = UsageZlib::compress(one);
    ASSERT_GE(stream.size(), 7u);
    EXPECT_EQ(stream[0], 0x78);
    EXPECT_EQ(stream[1], 0x9C);
    EXPECT_EQ((Bytes(stream.end() - 4, stream.end())), (Bytes{0x00, 0x42, 0x00, 0x42}));
    EXPECT_EQ(UsageZlib::decompress(stream, 1), one);

    EXPECT_EQ(UsageZlib::adler32({}), 1u);
    EXPECT_EQ(UsageZlib::adler32(bytesOf("Wikipedia")), 0x11E60398u);
    Bytes large(1 << 20);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    auto round = UsageZlib::compress(large);
    EXPECT_EQ(UsageZlib::decompress(round, static_cast<std::int64_t>(large.size())), large);
    EXPECT_EQ(UsageRawDeflate::deflate(large).value(), Bytes(round.begin() + 2, round.end() - 4));
}

TEST(UsageZlibTest, ReadsOtherEncodersHeadersAndRefusesBadOnes) {
    const auto text = bytesOf("usage usage usage usage usage");
    for (int level : {1, 9}) {
        auto foreign = compression::Zlib::deflate(text, compression::Framing::zlib, 1 << 16, level);
        EXPECT_EQ(foreign[1], level == 1 ? 0x01 : 0xDA);
        EXPECT_EQ(UsageZlib::decompress(foreign, 1000), Bytes(text.begin(), text.end())) << level;
    }
    const auto body = UsageRawDeflate::deflate(text).value();
    const auto check = UsageZlib::adler32(text);
    EXPECT_EQ(UsageZlib::decompress(framed(0x58, 0x85, body, check), 1000).size(),
              text.size()); // smaller window
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> refused = {
        {0x78, 0xBB}, // valid check bits, preset dictionary
        {0x78, 0x9D}, // check bits wrong
        {0x79, 0x9C}, // method 9
    };
    for (const auto& [cmf, flg] : refused)
        EXPECT_EQ(decompressError(framed(cmf, flg, body, check)), UsageZlibCode::malformed)
            << int(cmf) << "/" << int(flg);
    EXPECT_EQ(decompressError(Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x01}),
              UsageZlibCode::malformed); // 6 bytes

    // A body that decodes to nothing, one cut short, and one followed by other bytes.
    const auto nothing = UsageRawDeflate::deflate({});
    ASSERT_TRUE(nothing);
    EXPECT_EQ(decompressError(framed(0x78, 0x9C, *nothing, 1)), UsageZlibCode::malformed);
    EXPECT_EQ(decompressError(framed(0x78, 0x9C, Bytes(body.begin(), body.end() - 3), check)),
              UsageZlibCode::malformed);
    auto trailing = body;
    trailing.push_back(0);
    EXPECT_EQ(decompressError(framed(0x78, 0x9C, trailing, check)), UsageZlibCode::malformed);
    EXPECT_EQ(decompressError(framed(0x78, 0x9C, Bytes(12, 0xFF), check)), UsageZlibCode::malformed);
}

TEST(UsageZlibTest, TheBoundAndTheChecksum) {
    const Bytes data(1000, 'x');
    auto stream = UsageZlib::compress(data);
    EXPECT_EQ(UsageZlib::decompress(stream, 1000), data);
    EXPECT_EQ(decompressError(stream, 999), UsageZlibCode::tooLarge);
    EXPECT_EQ(decompressError(stream, 0), UsageZlibCode::tooLarge);
    EXPECT_EQ(decompressError(stream, -5), UsageZlibCode::tooLarge); // a negative bound counts as 0

    for (std::size_t at : {stream.size() - 1, stream.size() - 4}) {
        auto flipped = stream;
        flipped[at] ^= 0x01;
        EXPECT_EQ(decompressError(flipped, 1000), UsageZlibCode::checksumMismatch) << at;
        // Size is judged before the checksum.
        EXPECT_EQ(decompressError(flipped, 10), UsageZlibCode::tooLarge) << at;
    }
}

TEST(UsageZlibTest, AStreamThatClaimsGigabytesStopsAtTheBound) {
    // About 4 GiB of zeros in 27 MB of stream; only the first bytes are ever looked at.
    const auto body = zeroBomb(16'700'000, true);
    const auto stream = framed(0x78, 0x9C, body, 0xDEADBEEF);
    const long before = peakResidentKilobytes();
    EXPECT_EQ(decompressError(stream, 262144), UsageZlibCode::tooLarge);
    EXPECT_LT(peakResidentKilobytes() - before, 64 * 1024) << "decompression used more than 64 MiB";

    // The same data within its bound decodes completely.
    const auto small = zeroBomb(4, true);
    EXPECT_EQ(
        UsageZlib::decompress(framed(0x78, 0x9C, small, UsageZlib::adler32(Bytes(1 + 4 * 258, 0))), 1033),
        Bytes(1 + 4 * 258, 0));
}
