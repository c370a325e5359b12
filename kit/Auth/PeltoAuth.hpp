#pragma once
// Makes the secret of a new account.

#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <functional>
#include <span>

namespace zentrova::kit {

struct PeltoAuth {
    /// Fills the bytes from a secure random generator; answers 0, or the generator's failure status.
    using RandomSource = std::function<std::int32_t(std::span<std::uint8_t>)>;

    static constexpr std::size_t secretLength = 32;

    /// 32 fresh bytes from the secure random generator. Throws PeltoAuthError(invalidSecret) when the
    /// generator fails.
    static platform::Bytes newSecret();
    static platform::Bytes newSecret(const RandomSource& random);
};

} // namespace zentrova::kit
