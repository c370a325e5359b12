// Base64 text from other computers in both alphabets; decoded bytes encode to text that decodes to
// the same bytes, and any bytes survive an encode and a decode. Text the strict reader takes is
// exactly the text its bytes encode to, and the lenient reader gives it the same bytes.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Base64.hpp"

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
    if (auto strict = platform::Base64::decodeStrict(in)) {
        FUZZ_CHECK(platform::Base64::isStrict(in));
        FUZZ_CHECK(platform::Base64::encode(*strict) == in);
        FUZZ_CHECK(Base64Coding::decode(in) == *strict);
    }
    return 0;
}
