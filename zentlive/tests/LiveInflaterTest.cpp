/*
 * Checks the inflater against chunks made by zlib's own deflater. Each inflate call takes one
 * chunk and the exact length of its plain text, and the stream's window carries over to the next
 * call until reset, so chunks must be fed in the order they were made. A bad header, a wrong
 * length and corrupt data are told apart by the error thrown.
 */
#include "zentlive/LiveInflater.hpp"

#include <gtest/gtest.h>

#include <string>
#include <zlib.h>

using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zentlive;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A deflate stream that is flushed, never finished, between chunks: what a Tight server sends.
class InflaterTestDeflater {
public:
    // Level 6 yields the header bytes 0x78 0x9C that the header test expects.
    InflaterTestDeflater() { deflateInit(&z_, 6); }
    ~InflaterTestDeflater() { deflateEnd(&z_); }
    Bytes chunk(const std::string& text) {
        // The 64 spare bytes hold the header and the flush marker, which appear even for an empty
        // text.
        Bytes out(text.size() + 64);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z_.avail_in = static_cast<uInt>(text.size());
        z_.next_out = out.data();
        z_.avail_out = static_cast<uInt>(out.size());
        // A sync flush emits all input so far, ending on a byte boundary, but keeps the window.
        // Only the first chunk therefore has a header, and later ones may refer back.
        deflate(&z_, Z_SYNC_FLUSH);
        out.resize(out.size() - z_.avail_out);
        return out;
    }

private:
    z_stream z_{};
};

std::string textOfBytes(const Bytes& b) {
    return {b.begin(), b.end()};
}

LiveInflater::InflateError inflateErrorOf(LiveInflater& inflater, const Bytes& input, std::size_t expected) {
    try {
        inflater.inflate(input, expected);
    } catch (LiveInflater::InflateError e) {
        return e;
    }
    ADD_FAILURE() << "inflated";
    return LiveInflater::InflateError::failed;
}

} // namespace

TEST(LiveInflaterTest, HeaderIsCheckedOncePerStream) {
    struct Case {
        Bytes input;
        bool ok;
    };
    InflaterTestDeflater d;
    Bytes good = d.chunk("");
    ASSERT_EQ(good[0], 0x78);
    ASSERT_EQ(good[1], 0x9C);
    // The two header bytes, read as a big-endian number, must divide by 31: 0x789C is 31 × 996,
    // and 0x789D is one more. The low four bits of the first byte must be 8, which 0x79 breaks,
    // and a single byte is too short.
    const Case cases[] = {
        {good, true},
        {{0x78, 0x9D, 0x03, 0x00}, false},
        {{0x79, 0x9C, 0x03, 0x00}, false},
        {{0x78}, false},
    };
    for (const Case& c : cases) {
        LiveInflater inflater;
        if (c.ok)
            EXPECT_TRUE(inflater.inflate(c.input, 0).empty());
        else
            EXPECT_EQ(inflateErrorOf(inflater, c.input, 0), LiveInflater::InflateError::badHeader);
    }
}

TEST(LiveInflaterTest, ChunksContinueTheWindowUntilReset) {
    InflaterTestDeflater d;
    const std::string first = "the quick brown fox jumps over the lazy dog, ";
    const Bytes a = d.chunk(first);
    const Bytes b = d.chunk(first + first); // back-references into the first chunk
    LiveInflater inflater;
    EXPECT_EQ(textOfBytes(inflater.inflate(a, first.size())), first);
    EXPECT_EQ(textOfBytes(inflater.inflate(b, first.size() * 2)), first + first);

    LiveInflater again;
    again.inflate(a, first.size());
    again.reset();
    // After a reset the next input must open a new stream, and the second chunk has no header.
    EXPECT_EQ(inflateErrorOf(again, b, first.size() * 2), LiveInflater::InflateError::badHeader);
}

TEST(LiveInflaterTest, OutputMustBeExactlyTheExpectedLength) {
    const std::string text(40, 'x');
    for (const std::size_t expected : {text.size() - 1, text.size() + 1}) {
        // A new pair each round, since only a deflater's first chunk can open a stream.
        InflaterTestDeflater d;
        LiveInflater inflater;
        EXPECT_EQ(inflateErrorOf(inflater, d.chunk(text), expected), LiveInflater::InflateError::sizeMismatch)
            << expected;
    }
    InflaterTestDeflater d;
    Bytes corrupt = d.chunk(text);
    // Byte 2 is the first after the header, and its low three bits are the final flag and the
    // block type; 0xFF makes that type 3.
    corrupt[2] = 0xFF; // reserved block type
    LiveInflater inflater;
    EXPECT_EQ(inflateErrorOf(inflater, corrupt, text.size()), LiveInflater::InflateError::failed);
}
