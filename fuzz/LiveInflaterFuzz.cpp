// Tight zlib data from the desk's server: the first two bytes give the expected length, the rest is
// split into two chunks of one stream. Inflating gives exactly that length or an inflate error.

#include "fuzz/FuzzCheck.hpp"
#include "zentlive/LiveInflater.hpp"

using namespace zentrova::zentlive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const std::size_t expected = (std::size_t{data[0]} << 8) | data[1];
    const std::size_t cut = 3 + (size - 3) * data[2] / 256;
    LiveInflater inflater;
    try {
        const auto first = inflater.inflate({data + 3, cut - 3}, expected);
        FUZZ_CHECK(first.size() == expected);
        const auto second = inflater.inflate({data + cut, size - cut}, expected);
        FUZZ_CHECK(second.size() == expected);
    } catch (LiveInflater::InflateError) {
    }
    inflater.reset();
    return 0;
}
