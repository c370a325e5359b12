#pragma once
// The encryptor of a session with its own 32-byte data key: the AES-GCM envelope. The key length is
// checked on use (AESGCMEnvelopeError::invalidKey), not at construction.
//
// Threads: a session's encryptor is shared (SessionCrypto copies hold it), so it may be called from
// several threads. It keeps one prepared key (AESGCMEnvelopeKey) that only one call uses at a time:
// the call that takes it seals or opens with the prepared contexts; a call that finds it taken by
// another thread uses the stateless AESGCMEnvelope instead. The bytes are the same either way.

#include "kit/Crypto/AESGCMEnvelopeKey.hpp"
#include "kit/Crypto/SessionEncryptor.hpp"

#include <atomic>
#include <optional>

namespace zentrova::kit {

struct DataKeySessionEncryptor final : SessionEncryptor {
    explicit DataKeySessionEncryptor(platform::Bytes dataKey);
    platform::Bytes encrypt(platform::ByteView json) const override;
    platform::Bytes decrypt(platform::ByteView data) const override;

    const platform::Bytes key;

private:
    // Empty for a key of the wrong length: every use then throws invalidKey through AESGCMEnvelope.
    mutable std::optional<AESGCMEnvelopeKey> prepared_;
    mutable std::atomic_flag busy_;
};

} // namespace zentrova::kit
