// Zstandard frames of dsh session files, which another program writes: decoding fails only with the
// decoder's own error and never produces more than its output limit.

#include "app/Mirror/Transcripts/ZstdDecoder.hpp"
#include "fuzz/FuzzCheck.hpp"

using namespace zentrova;
using namespace zentrova::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t limit = 1 << 20;
    try {
        const auto out = ZstdDecoder::decodeFrame({data, size}, {0, size, false}, limit);
        FUZZ_CHECK(out.size() <= limit);
    } catch (const ZstdDecoder::Failure&) {
    }
    return 0;
}
