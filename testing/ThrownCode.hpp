#pragma once
// The one check for "throws an error of this type with this code": the code of the error of type E
// that a call throws, or nothing when it returns. Any other exception escapes and fails the test.
//
//     EXPECT_EQ(thrownCode<AESGCMEnvelopeError>([&] { AESGCMEnvelope::decrypt(data, key); }),
//               AESGCMEnvelopeError::Code::invalidBundle);

#include <optional>

namespace zentrova::testing {

template <typename E, typename Body>
std::optional<typename E::Code> thrownCode(Body&& body) {
    try {
        body();
    } catch (const E& e) {
        return e.code;
    }
    return std::nullopt;
}

} // namespace zentrova::testing
