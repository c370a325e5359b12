/*
 * Tests deflate and inflate in raw and zlib framing: round trips, output limits and damaged input.
 * zlibSample supplies repeatable data that hardly shrinks, and inflateFailure turns an expected
 * exception into its code for comparison. The two directions treat a limit differently: inflate
 * returns what fits and marks it incomplete, while deflate throws.
 */
#include "platform/compression/Zlib.hpp"

#include "platform/compression/CompressionError.hpp"

#include <gtest/gtest.h>

using namespace zentrova::platform;
using namespace zentrova::platform::compression;

namespace {

// Bytes that deflate cannot shrink much (a fixed pseudo-random sequence).
Bytes zlibSample(std::size_t size) {
    Bytes out(size);
    std::uint32_t state = 12345;
    for (auto& byte : out) {
        state = state * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after very short
        // periods.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

CompressionError::Code inflateFailure(const Bytes& input, Framing framing) {
    try {
        // The 1 MiB limit lies far above the samples used here, so the damage and not the limit
        // ends the call.
        Zlib::inflate(input, framing, 1 << 20);
    } catch (const CompressionError& e) {
        return e.code;
    }
    ADD_FAILURE() << "inflated";
    // Reached only after the failure is recorded; no caller expects this code, so the comparison
    // fails too.
    return CompressionError::Code::libraryFailure;
}

} // namespace

TEST(ZlibTest, RoundTripsInBothFramings) {
    for (Framing framing : {Framing::raw, Framing::zlib}) {
        for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{100000}}) {
            Bytes input = zlibSample(size);
            // The extra 1024 bytes leave room for framing and block overhead, as noise may come
            // out larger than it went in.
            Bytes packed = Zlib::deflate(input, framing, size + 1024);
            Inflated result = Zlib::inflate(packed, framing, size);
            EXPECT_TRUE(result.complete) << size;
            EXPECT_EQ(result.bytes, input) << size;
        }
    }
    // The zlib framing carries a two-byte header; raw data carries none.
    Bytes zlibForm = Zlib::deflate(bytesOf("abc"), Framing::zlib, 64);
    ASSERT_GE(zlibForm.size(), 2u);
    EXPECT_EQ(zlibForm[0], 0x78);
    EXPECT_EQ(inflateFailure(zlibForm, Framing::raw), CompressionError::Code::malformed);
}

TEST(ZlibTest, OutputLimitsHoldExactlyAtTheLimit) {
    Bytes input(300000, 'a');
    Bytes packed = Zlib::deflate(input, Framing::raw, input.size());
    EXPECT_LT(packed.size(), 2000u); // a bomb: tiny input, large output

    Inflated exact = Zlib::inflate(packed, Framing::raw, input.size());
    EXPECT_TRUE(exact.complete);
    EXPECT_EQ(exact.bytes.size(), input.size());

    // One byte short of the full output gives the first 299999 bytes without an exception.
    Inflated over = Zlib::inflate(packed, Framing::raw, input.size() - 1);
    EXPECT_FALSE(over.complete);
    EXPECT_EQ(over.bytes.size(), input.size() - 1);

    Inflated none = Zlib::inflate(packed, Framing::raw, 0);
    EXPECT_FALSE(none.complete);
    EXPECT_TRUE(none.bytes.empty());

    Bytes noisy = zlibSample(5000);
    try {
        Zlib::deflate(noisy, Framing::zlib, 100);
        FAIL();
    } catch (const CompressionError& e) {
        EXPECT_EQ(e.code, CompressionError::Code::outputLimit);
    }
}

TEST(ZlibTest, DamagedStreamsAreMalformed) {
    Bytes packed = Zlib::deflate(zlibSample(4000), Framing::zlib, 8000);
    Bytes badChecksum = packed;
    // The last byte belongs to the checksum at the end of the zlib framing, so the data itself
    // still decodes.
    badChecksum.back() ^= 0x01;
    // Five bytes take away the four-byte checksum and the last byte of the compressed data.
    Bytes cut(packed.begin(), packed.end() - 5);
    Bytes trailing = packed;
    trailing.push_back(0);
    Bytes badHeader = packed;
    badHeader[1] ^= 0x01; // the header check no longer divides by 31
    for (const Bytes& input : {badChecksum, cut, trailing, badHeader, Bytes{}, Bytes{0xff, 0xff, 0xff}})
        EXPECT_EQ(inflateFailure(input, Framing::zlib), CompressionError::Code::malformed);

    // Raw framing has no checksum, so a cut shows only because the stream stops before its final
    // block ends.
    Bytes raw = Zlib::deflate(zlibSample(4000), Framing::raw, 8000);
    EXPECT_EQ(inflateFailure(Bytes(raw.begin(), raw.begin() + raw.size() / 2), Framing::raw),
              CompressionError::Code::malformed);
}
