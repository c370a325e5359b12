#include "kit/Auth/PeltoAuth.hpp"

#include "kit/Auth/PeltoAuthError.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/crypto/SecureWipe.hpp"

namespace zentrova::kit {

platform::Bytes PeltoAuth::newSecret() {
    return newSecret([](std::span<std::uint8_t> out) {
        platform::SecureRandom::fill(out.data(), out.size());
        return std::int32_t{0};
    });
}

platform::Bytes PeltoAuth::newSecret(const RandomSource& random) {
    platform::Bytes secret(secretLength);
    if (random(secret) != 0) {
        // Whatever the generator left behind is not handed out.
        platform::SecureWipe::bytes(secret);
        throw PeltoAuthError(PeltoAuthError::Code::invalidSecret);
    }
    return secret;
}

} // namespace zentrova::kit
