#pragma once
// One zlib stream of the Tight encoding. The server never ends these streams: each rectangle's data
// continues the stream where the last rectangle of the same number stopped, until the server asks
// for a reset. The two-byte zlib header is checked here, once per stream; the rest is raw DEFLATE.

#include "platform/compression/Zlib.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zentrova::zentlive {

class LiveInflater {
public:
    enum class InflateError { failed, badHeader, sizeMismatch };

    /// Continues the stream with `input`; it must decode to exactly `output.size()` bytes, with no
    /// input left over. Throws InflateError.
    void inflate(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
    /// The same into a new list of exactly `expected` bytes.
    std::vector<std::uint8_t> inflate(std::span<const std::uint8_t> input, std::size_t expected);
    /// Ends the stream: the next call starts a new one, header included.
    void reset();

private:
    platform::compression::RawInflater stream_;
    bool needsHeader_ = true;
};

} // namespace zentrova::zentlive
