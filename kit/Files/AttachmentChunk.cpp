/*
 * Seals and opens single chunks under a session's blob key, builds and checks the ref prefix of a
 * session, and downloads one chunk. fetch returns the body as it was stored, so its result has to
 * go through open before it is plaintext.
 */
#include "kit/Files/AttachmentChunk.hpp"

#include "kit/Crypto/SecretBox.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

std::size_t AttachmentChunk::count(std::size_t length) {
    // Rounds up in whole numbers: 8388609 bytes give 2 chunks, 8388608 give 1.
    return (length + plainBytes - 1) / plainBytes;
}

platform::Bytes AttachmentChunk::seal(platform::ByteView plain, const SessionCrypto& crypto) {
    return SecretBox::encrypt(plain, crypto.blobKey());
}

platform::Bytes AttachmentChunk::open(platform::ByteView sealed, const SessionCrypto& crypto) {
    try {
        return SecretBox::decrypt(sealed, crypto.blobKey());
    } catch (const SecretBoxError&) {
        if (const auto& previous = crypto.previousBlobKey()) {
            try {
                return SecretBox::decrypt(sealed, *previous);
            } catch (const SecretBoxError&) {
                // Not the previous key's either: the current key's failure below is the answer.
            }
        }
        // The inner handler has ended by now, so this rethrows the current key's error, not the
        // previous key's.
        throw;
    }
}

std::string AttachmentChunk::refPrefix(std::string_view sessionId) {
    return "sessions/" + std::string(sessionId) + "/attachments/";
}

bool AttachmentChunk::belongsTo(std::string_view ref, std::string_view sessionId) {
    return ref.starts_with(refPrefix(sessionId)) && ref.find("..") == std::string_view::npos;
}

platform::Async<platform::Bytes> AttachmentChunk::fetch(const TerminalAttachmentTransport& transport,
                                                        std::string sessionId, std::string ref) {
    // Asks for the URL first, as the download needs it; sealedBytes caps the body.
    auto url = co_await transport.requestAttachmentDownload(std::move(sessionId), std::move(ref));
    co_return co_await transport.downloadAttachment(std::move(url), sealedBytes);
}

} // namespace zentrova::kit
