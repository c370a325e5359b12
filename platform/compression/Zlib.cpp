#include "platform/compression/Zlib.hpp"

#include "platform/compression/CompressionError.hpp"

#include <algorithm>
#include <limits>
#include <zlib.h>

namespace zentrova::platform::compression {

namespace {

// zlib's window for both framings; a negative value asks for raw data without header or trailer.
int windowBits(Framing framing) {
    return framing == Framing::raw ? -MAX_WBITS : MAX_WBITS;
}

// zlib counts in uInt; larger buffers are fed in slices of this size.
constexpr std::size_t sliceLimit = std::numeric_limits<uInt>::max();

uInt slice(std::size_t available) {
    return static_cast<uInt>(std::min(available, sliceLimit));
}

// The first output buffer; it grows by doubling up to the caller's limit, so a small stream never
// costs the limit's worth of memory.
constexpr std::size_t initialCapacity = 16 * 1024;

class InflateStream {
public:
    explicit InflateStream(Framing framing) {
        if (inflateInit2(&stream_, windowBits(framing)) != Z_OK)
            throw CompressionError(CompressionError::Code::libraryFailure, "inflate could not start");
    }
    ~InflateStream() { inflateEnd(&stream_); }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    z_stream* operator->() { return &stream_; }
    z_stream* get() { return &stream_; }

private:
    z_stream stream_{};
};

class DeflateStream {
public:
    DeflateStream(Framing framing, int level) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, windowBits(framing), 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw CompressionError(CompressionError::Code::libraryFailure, "deflate could not start");
    }
    ~DeflateStream() { deflateEnd(&stream_); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    z_stream* operator->() { return &stream_; }
    z_stream* get() { return &stream_; }

private:
    z_stream stream_{};
};

[[noreturn]] void malformed(const char* what) {
    throw CompressionError(CompressionError::Code::malformed, what);
}

} // namespace

Bytes Zlib::deflate(ByteView input, Framing framing, std::size_t maxOutputBytes, int level) {
    if (level < -1 || level > 9)
        throw CompressionError(CompressionError::Code::libraryFailure, "compression level out of range");
    DeflateStream stream(framing, level);
    // deflateBound is what the worst input needs; the caller's limit may be smaller.
    std::size_t bound = deflateBound(stream.get(), static_cast<uLong>(std::min(input.size(), sliceLimit)));
    if (input.size() > sliceLimit)
        bound = input.size() + input.size() / 8 + 1024;
    Bytes out(std::min(bound, maxOutputBytes));
    std::size_t consumed = 0;
    std::size_t produced = 0;
    for (;;) {
        stream->next_in = const_cast<Bytef*>(input.data() + consumed);
        stream->avail_in = slice(input.size() - consumed);
        stream->next_out = out.data() + produced;
        stream->avail_out = slice(out.size() - produced);
        const uInt inBefore = stream->avail_in;
        const uInt outBefore = stream->avail_out;
        const bool last = input.size() - consumed == stream->avail_in;
        int status = ::deflate(stream.get(), last ? Z_FINISH : Z_NO_FLUSH);
        consumed += inBefore - stream->avail_in;
        produced += outBefore - stream->avail_out;
        if (status == Z_STREAM_END)
            break;
        if (status != Z_OK && status != Z_BUF_ERROR)
            throw CompressionError(CompressionError::Code::libraryFailure, "deflate failed");
        if (produced == out.size()) {
            if (out.size() >= maxOutputBytes)
                throw CompressionError(CompressionError::Code::outputLimit,
                                       "compressed data longer than the limit");
            out.resize(std::min(maxOutputBytes, out.size() * 2 + 64));
        }
    }
    out.resize(produced);
    return out;
}

Inflated Zlib::inflate(ByteView input, Framing framing, std::size_t maxOutputBytes) {
    if (input.empty())
        malformed("no compressed data");
    InflateStream stream(framing);
    // One byte beyond the limit tells "more than the limit" from "exactly the limit".
    const std::size_t capacity =
        maxOutputBytes == std::numeric_limits<std::size_t>::max() ? maxOutputBytes : maxOutputBytes + 1;
    Bytes out(std::min(capacity, initialCapacity));
    std::size_t consumed = 0;
    std::size_t produced = 0;
    bool ended = false;
    while (!ended) {
        stream->next_in = const_cast<Bytef*>(input.data() + consumed);
        stream->avail_in = slice(input.size() - consumed);
        stream->next_out = out.data() + produced;
        stream->avail_out = slice(out.size() - produced);
        const uInt inBefore = stream->avail_in;
        const uInt outBefore = stream->avail_out;
        int status = ::inflate(stream.get(), Z_NO_FLUSH);
        consumed += inBefore - stream->avail_in;
        produced += outBefore - stream->avail_out;
        switch (status) {
        case Z_STREAM_END:
            ended = true;
            break;
        case Z_OK:
            break;
        case Z_BUF_ERROR:
            // No progress was possible: either the output is full (handled below) or the input ran out.
            if (produced < out.size())
                malformed("compressed data ends before the stream does");
            break;
        case Z_MEM_ERROR:
            throw CompressionError(CompressionError::Code::libraryFailure, "inflate ran out of memory");
        default:
            // Z_DATA_ERROR (bad data, header or checksum), Z_NEED_DICT (a preset dictionary).
            malformed(stream->msg != nullptr ? stream->msg : "compressed data is malformed");
        }
        if (ended)
            break;
        if (produced > maxOutputBytes) {
            out.resize(maxOutputBytes);
            return {std::move(out), false};
        }
        if (produced == out.size())
            out.resize(std::min(capacity, out.size() * 2));
    }
    if (consumed != input.size())
        malformed("bytes follow the end of the compressed stream");
    if (produced > maxOutputBytes) {
        out.resize(maxOutputBytes);
        return {std::move(out), false};
    }
    out.resize(produced);
    return {std::move(out), true};
}

struct RawInflater::State {
    z_stream stream{};
    bool open = false;

    void start() {
        stream = z_stream{};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            throw CompressionError(CompressionError::Code::libraryFailure, "inflate could not start");
        open = true;
    }
    void end() {
        if (open)
            inflateEnd(&stream);
        open = false;
    }
};

RawInflater::RawInflater()
    : state_(std::make_unique<State>()) {}

RawInflater::~RawInflater() {
    state_->end();
}

void RawInflater::reset() {
    state_->end();
}

RawInflater::Step RawInflater::inflate(ByteView input, std::span<std::uint8_t> output) {
    if (!state_->open)
        state_->start();
    z_stream& stream = state_->stream;
    Step step;
    // One byte past the caller's buffer, decoded only when the buffer is full and input remains.
    std::uint8_t probe = 0;
    bool probing = false;
    for (;;) {
        const std::size_t outLeft = output.size() - step.produced;
        if (outLeft == 0 && !probing) {
            if (step.consumed == input.size())
                break;
            probing = true;
        }
        stream.next_in = const_cast<Bytef*>(input.data() + step.consumed);
        stream.avail_in = slice(input.size() - step.consumed);
        stream.next_out = probing ? &probe : output.data() + step.produced;
        stream.avail_out = probing ? 1 : slice(outLeft);
        const uInt inBefore = stream.avail_in;
        const uInt outBefore = stream.avail_out;
        const int status = ::inflate(&stream, Z_NO_FLUSH);
        step.consumed += inBefore - stream.avail_in;
        const std::size_t wrote = outBefore - stream.avail_out;
        if (probing) {
            step.overflow = wrote > 0;
        } else {
            step.produced += wrote;
        }
        if (status == Z_STREAM_END) {
            step.ended = true;
            break;
        }
        if (status == Z_MEM_ERROR)
            throw CompressionError(CompressionError::Code::libraryFailure, "inflate ran out of memory");
        if (status != Z_OK && status != Z_BUF_ERROR)
            malformed(stream.msg != nullptr ? stream.msg : "compressed data is malformed");
        if (probing || step.consumed == input.size() || (inBefore == stream.avail_in && wrote == 0))
            break;
    }
    return step;
}

} // namespace zentrova::platform::compression
