// Base64 text from other computers in both alphabets; decoded bytes encode to text that decodes to
// the same bytes, and any bytes survive an encode and a decode.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Crypto/Base64Coding.hpp"

using namespace zentrova;
using namespace zentrova::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = fuzz::text(data, size);
    for (auto variant : {Base64Variant::base64, Base64Variant::base64url}) {
        try {
            auto bytes = Base64Coding::decode(in, variant);
            FUZZ_CHECK(Base64Coding::decode(Base64Coding::encode(bytes, variant), variant) == bytes);
        } catch (const Base64CodingError&) {
        }
        const platform::Bytes raw(data, data + size);
        FUZZ_CHECK(Base64Coding::decode(Base64Coding::encode(raw, variant), variant) == raw);
    }
    return 0;
}
