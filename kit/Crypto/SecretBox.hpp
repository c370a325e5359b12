#pragma once
// Secret-key boxes under a shared 32-byte key (XSalsa20-Poly1305): nonce 24, tag 16 + ciphertext
// (40 + n bytes). The legacy session encryption, and the seal of attachment chunks and blobs.

#include "platform/Error.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/crypto/Bytes.hpp"

#include <functional>
#include <string>

namespace zentrova::kit {

class SecretBoxError : public Error {
public:
    enum class Code { invalidKey, invalidBundle, authenticationFailed };
    explicit SecretBoxError(Code c);
    bool operator==(const SecretBoxError& other) const { return code == other.code; }
    Code code;
};

struct SecretBox {
    static constexpr std::size_t keySize = 32;
    static constexpr std::size_t nonceSize = 24;
    static constexpr std::size_t tagSize = 16;
    static constexpr std::size_t overhead = nonceSize + tagSize;

    /// Turns a JSON value into the bytes that get sealed; may throw its own error.
    using JsonEncoder = std::function<std::string(const platform::Json&)>;

    /// Seals `data` with a fresh random nonce. Throws SecretBoxError: invalidKey (not 32 bytes),
    /// authenticationFailed (encryption failed).
    static platform::Bytes encrypt(platform::ByteView data, platform::ByteView key);

    /// Seals the JSON text of `value` as `encoder` writes it (compact sorted-key JSON when none is
    /// given). The encoder's error passes unchanged and comes before any key check.
    static platform::Bytes encryptJson(const platform::Json& value, platform::ByteView key,
                                       const JsonEncoder& encoder = {});

    /// Opens a bundle. Throws SecretBoxError: invalidKey, invalidBundle (under 40 bytes),
    /// authenticationFailed.
    static platform::Bytes decrypt(platform::ByteView data, platform::ByteView key);
};

} // namespace zentrova::kit
