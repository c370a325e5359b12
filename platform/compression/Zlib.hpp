#pragma once
// Whole-buffer deflate and inflate over zlib, in the two framings the formats use: raw DEFLATE data
// (no header or trailer) and the zlib stream (header and Adler-32 trailer). Every call takes the
// largest output the caller accepts, and memory stays within it whatever the input claims.

#include "platform/crypto/Bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zentrova::platform::compression {

enum class Framing { raw, zlib };

/// What inflating gave: at most the limit's worth of bytes, and whether that was the whole stream.
struct Inflated {
    Bytes bytes;
    /// False when the stream decodes to more than the limit; `bytes` then holds its first `limit` bytes
    /// and the rest of the stream was not looked at.
    bool complete = true;
};

class Zlib {
public:
    /// Compresses `input` (level 0 to 9, or -1 for zlib's default). Throws
    /// CompressionError(outputLimit) when the compressed form would be longer than `maxOutputBytes`.
    static Bytes deflate(ByteView input, Framing framing, std::size_t maxOutputBytes, int level = -1);

    /// Decompresses one whole stream, decoding at most `maxOutputBytes` bytes. Throws
    /// CompressionError(malformed) for data that is not one complete stream of `framing` (including
    /// empty input and bytes after the stream's end); a stream longer than the limit is not an error
    /// but comes back incomplete, so a caller can tell "exactly the limit" from "more".
    static Inflated inflate(ByteView input, Framing framing, std::size_t maxOutputBytes);
};

/// One raw DEFLATE stream decoded piece by piece: each call continues where the previous one stopped,
/// with the history window kept, and the stream need not end. Output goes into the caller's buffer,
/// whose size is the limit; at most one byte beyond it is decoded, to tell "exactly full" from "more".
class RawInflater {
public:
    struct Step {
        std::size_t consumed = 0; ///< input bytes used
        std::size_t produced = 0; ///< bytes written into the output
        bool ended = false;       ///< the stream's last block was decoded
        bool overflow = false;    ///< the stream holds at least one byte more than the output took
    };

    RawInflater();
    ~RawInflater();
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    /// Decodes from `input` into `output` until the input is used up, the output is full or the stream
    /// ends. Throws CompressionError(malformed) for corrupt data; the inflater is then not to be used
    /// again before reset().
    Step inflate(ByteView input, std::span<std::uint8_t> output);
    /// Forgets the stream: the next call starts a new one with an empty window.
    void reset();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace zentrova::platform::compression
