/*
 * Inflates raw deflate streams in steps into buffers the caller provides. Each step reports the
 * bytes consumed and produced, whether the stream ended and whether the output ran out of room,
 * and the inflater keeps its state between steps. The tests vary the room, cut the input, add
 * bytes after the end and feed bad data.
 */
#include "platform/compression/CompressionError.hpp"
#include "platform/compression/Zlib.hpp"

#include <gtest/gtest.h>

using namespace zentrova::platform;
using namespace zentrova::platform::compression;

namespace {

Bytes rawInflaterSample() {
    Bytes out(1000);
    // Repeatable bytes, cut to eight bits: i = 9 gives 279 ^ 1 = 278, stored as 22.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 3));
    return out;
}

} // namespace

TEST(RawInflaterTest, OutputLimitIsTheCallersBuffer) {
    const Bytes plain = rawInflaterSample();
    const Bytes raw = Zlib::deflate(plain, Framing::raw, 1 << 20);
    struct Case {
        const char* name;
        std::size_t limit;
        bool overflow;
    };
    const Case cases[] = {
        {"limit exactly met", plain.size(), false},
        {"one byte past the limit", plain.size() - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawInflater inflater;
        Bytes out(c.limit);
        const auto step = inflater.inflate(raw, out);
        EXPECT_EQ(step.produced, c.limit);
        EXPECT_EQ(step.overflow, c.overflow);
        if (!c.overflow) {
            EXPECT_TRUE(step.ended);
        }
        // Compares only as many bytes as `out` holds, so with room for 999 the output must still
        // be a correct beginning.
        EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
    }
}

TEST(RawInflaterTest, StreamCutInTheMiddleContinuesWithTheRest) {
    const Bytes plain = rawInflaterSample();
    const Bytes raw = Zlib::deflate(plain, Framing::raw, 1 << 20);
    RawInflater inflater;
    Bytes out(plain.size());
    const std::size_t cut = raw.size() / 2;
    const auto first = inflater.inflate(ByteView(raw).first(cut), out);
    EXPECT_EQ(first.consumed, cut);
    EXPECT_FALSE(first.ended);
    EXPECT_LT(first.produced, plain.size());
    // The caller moves both ends on: input from the cut, output from where the first step stopped.
    const auto second = inflater.inflate(ByteView(raw).subspan(cut), std::span(out).subspan(first.produced));
    EXPECT_TRUE(second.ended);
    EXPECT_EQ(first.produced + second.produced, plain.size());
    EXPECT_EQ(out, plain);
}

TEST(RawInflaterTest, BytesAfterTheEndAreLeftAndBadDataIsMalformed) {
    const Bytes plain = rawInflaterSample();
    Bytes raw = Zlib::deflate(plain, Framing::raw, 1 << 20);
    const std::size_t streamSize = raw.size();
    raw.insert(raw.end(), {1, 2, 3});
    RawInflater inflater;
    // Ten bytes to spare, so the step stops at the stream's end and not for lack of room.
    Bytes out(plain.size() + 10);
    const auto step = inflater.inflate(raw, out);
    EXPECT_TRUE(step.ended);
    EXPECT_EQ(step.consumed, streamSize);
    EXPECT_EQ(step.produced, plain.size());

    RawInflater bad;
    // The low three bits of 0xFF announce a block of type 3, which deflate reserves.
    const Bytes reserved = {0xFF, 0x00};
    try {
        bad.inflate(reserved, out);
        ADD_FAILURE() << "inflated";
    } catch (const CompressionError& e) {
        EXPECT_EQ(e.code, CompressionError::Code::malformed);
    }
    // After a reset the inflater that failed takes a new stream from its start.
    bad.reset();
    EXPECT_EQ(bad.inflate(Zlib::deflate(plain, Framing::raw, 1 << 20), out).produced, plain.size());
}
