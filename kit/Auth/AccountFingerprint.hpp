#pragma once
// A short text that identifies an account's signing key so that a person can compare two devices by
// eye: four upper-case hexadecimal digits, a middle dot, four more ("3FA2·9C01"), from the first four
// bytes of the SHA-256 digest of the Ed25519 public key. The phone shows the same text. Thirty-two
// bits let a person spot a different key; they do not prove a key against someone who can make many.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct AccountFingerprint {
    AccountFingerprint() = delete;

    /// The fingerprint of the Ed25519 public key whose seed is the 32-byte account secret; nothing for
    /// a secret of another length or when no key pair results.
    static std::optional<std::string> make(std::string_view secret);
    /// The fingerprint of the key bytes as they are; nothing for no bytes.
    static std::optional<std::string> ofPublicKey(std::string_view publicKey);
};

} // namespace zentrova::kit
