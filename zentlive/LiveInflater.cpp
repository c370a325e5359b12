#include "zentlive/LiveInflater.hpp"

#include "platform/compression/CompressionError.hpp"

namespace zentrova::zentlive {

void LiveInflater::inflate(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    if (needsHeader_) {
        // CMF: method 8 (DEFLATE) in the low four bits; CMF × 256 + FLG a multiple of 31. The window
        // size and the dictionary flag are not looked at.
        if (input.size() < 2 || (input[0] & 0x0F) != 8 || (input[0] * 256 + input[1]) % 31 != 0)
            throw InflateError::badHeader;
        needsHeader_ = false;
        input = input.subspan(2);
    }
    platform::compression::RawInflater::Step step;
    try {
        step = stream_.inflate(input, output);
    } catch (const platform::compression::CompressionError&) {
        throw InflateError::failed;
    }
    if (step.produced != output.size() || step.overflow || step.consumed != input.size())
        throw InflateError::sizeMismatch;
}

std::vector<std::uint8_t> LiveInflater::inflate(std::span<const std::uint8_t> input, std::size_t expected) {
    std::vector<std::uint8_t> out(expected);
    inflate(input, std::span<std::uint8_t>(out));
    return out;
}

void LiveInflater::reset() {
    stream_.reset();
    needsHeader_ = true;
}

} // namespace zentrova::zentlive
