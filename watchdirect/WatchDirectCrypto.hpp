#pragma once
// What the watch writes into an agent session and the session's agent state it reads, sealed under
// the session's 32-byte data key: the account envelope's bytes (version 0x00, 12-byte nonce,
// ciphertext, 16-byte tag), with this link's own entry points and errors.

#include "platform/Error.hpp"
#include "platform/crypto/Bytes.hpp"

#include <string>
#include <string_view>

namespace zentrova::watchdirect {

class WatchDirectCryptoError : public Error {
public:
    enum class Code { invalidKey, invalidBundle, authenticationFailed };
    explicit WatchDirectCryptoError(Code c);
    bool operator==(const WatchDirectCryptoError& other) const { return code == other.code; }
    Code code;
};

struct WatchDirectCrypto {
    static constexpr std::size_t keySize = 32;
    /// Version byte, nonce and tag: the length of a sealed empty text.
    static constexpr std::size_t overhead = 29;
    /// What an abort asks of the agent, word for word.
    static constexpr std::string_view abortReason =
        "The user doesn't want to proceed with this tool use. The tool use was rejected (eg. if it was a "
        "file edit, the new_string was NOT written to the file). STOP what you are doing and wait for the "
        "user to tell you how to proceed.";

    /// Seals with a fresh nonce. Throws invalidKey for a key that is not 32 bytes.
    static platform::Bytes encrypt(platform::ByteView plaintext, platform::ByteView key);
    /// Opens an envelope. Throws invalidKey first, then invalidBundle (under 29 bytes or a version
    /// byte other than 0x00), then authenticationFailed (wrong key, altered bytes).
    static platform::Bytes decrypt(platform::ByteView envelope, platform::ByteView key);
    static std::string encryptBase64(platform::ByteView plaintext, platform::ByteView key);
    /// Strict standard Base64 only; text that does not decode is invalidBundle.
    static platform::Bytes decryptBase64(std::string_view text, platform::ByteView key);

    /// {"content":{"text":…,"type":"text"},"role":"user"}, sealed, as Base64.
    static std::string userMessageContent(std::string_view text, platform::ByteView key);
    /// {"approved":…,"decision":"approved"|"denied","id":…}, sealed, as Base64.
    static std::string permissionParams(std::string_view approvalID, bool approve, platform::ByteView key);
    /// {"reason":abortReason}, sealed, as Base64.
    static std::string abortParams(platform::ByteView key);
};

} // namespace zentrova::watchdirect
