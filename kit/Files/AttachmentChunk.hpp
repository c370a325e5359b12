#pragma once
// One chunk of a file on the relay: at most 8 MiB of plaintext sealed on its own with the secret box
// under the session's blob key (nonce 24, authenticator 16, ciphertext), stored as "chunk.enc". The
// ordered ref list stands for the file; nothing binds a chunk to its place or to its file, so a relay
// could serve one full chunk of a session for another ref of the same session unnoticed. The phone
// reads this format, so it stays; the reader checks the ref prefix and the file's total length.

#include "kit/Files/TerminalAttachmentTransport.hpp"
#include "kit/SessionCrypto.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Async.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct AttachmentChunk {
    static constexpr std::size_t plainBytes = 8388608;
    static constexpr std::size_t overhead = 40;
    /// The longest body a chunk download may have.
    static constexpr std::size_t sealedBytes = plainBytes + overhead;
    static constexpr std::string_view fileName = "chunk.enc";

    /// ⌈length / 8 MiB⌉; none for empty data.
    static std::size_t count(std::size_t length);
    /// Seals under `blobKey`; SecretBoxError invalidKey when the session has no data key.
    static platform::Bytes seal(platform::ByteView plain, const SessionCrypto& crypto);
    /// Opens under `blobKey`, then `previousBlobKey`; the first attempt's error when neither opens it.
    static platform::Bytes open(platform::ByteView sealed, const SessionCrypto& crypto);
    /// "sessions/" + id + "/attachments/"
    static std::string refPrefix(std::string_view sessionId);
    /// The ref starts with the session's prefix and holds no "..".
    static bool belongsTo(std::string_view ref, std::string_view sessionId);
    /// Asks for the ref's URL and fetches at most one sealed chunk from it.
    static platform::Async<platform::Bytes> fetch(const TerminalAttachmentTransport& transport,
                                                  std::string sessionId, std::string ref);
};

} // namespace zentrova::kit
