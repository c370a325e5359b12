#pragma once
// What code that seals or opens one relay session's content holds, whichever scheme the session uses.

#include "platform/crypto/Bytes.hpp"

namespace zentrova::kit {

class SessionEncryptor {
public:
    virtual ~SessionEncryptor() = default;
    /// Seals plaintext (usually JSON); the scheme's own error type on failure.
    virtual platform::Bytes encrypt(platform::ByteView json) const = 0;
    /// Opens sealed bytes; the scheme's own error type on failure.
    virtual platform::Bytes decrypt(platform::ByteView data) const = 0;
};

} // namespace zentrova::kit
