// Sealed bundles from the relay opened with fixed keys: anything but a bundle sealed with the key is
// refused with the box's own error; bytes sealed here open to the same bytes.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/BoxKeyPair.hpp"
#include "kit/Crypto/SecretBox.hpp"

#include <array>

using namespace zentrova;
using namespace zentrova::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::uint8_t, 32> key{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                  12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                  23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    static const BoxKeyPair pair = Box::keyPair(key);
    const platform::ByteView in(data, size);
    try {
        AESGCMEnvelope::decrypt(in, key);
    } catch (const AESGCMEnvelopeError&) {
    }
    try {
        SecretBox::decrypt(in, key);
    } catch (const SecretBoxError&) {
    }
    try {
        Box::decrypt(in, pair.secretKey);
    } catch (const BoxError&) {
    }
    const platform::Bytes raw(data, data + size);
    FUZZ_CHECK(AESGCMEnvelope::decrypt(AESGCMEnvelope::encrypt(in, key), key) == raw);
    FUZZ_CHECK(SecretBox::decrypt(SecretBox::encrypt(in, key), key) == raw);
    FUZZ_CHECK(Box::decrypt(Box::encrypt(in, pair.publicKey), pair.secretKey) == raw);
    return 0;
}
