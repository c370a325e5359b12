#pragma once
// The nonce rule of Sign in with Apple: only the hash of the service's raw nonce goes into the Apple
// request; the raw nonce goes back to the service beside the identity token.

#include <string>
#include <string_view>

namespace zentrova::kit {

struct AppleNonce {
    /// SHA-256 of the UTF-8 bytes of `nonce` as 64 lower-case hexadecimal digits.
    static std::string hash(std::string_view nonce);
};

} // namespace zentrova::kit
