// Downloads of a session's sealed content: one attachment blob, opened under the session's current
// blob key and then its previous one, and a whole file a computer announced, handed to the file
// transfer with the relay client as transport. The crypto is taken before the first suspension.

#include "kit/Crypto/SecretBox.hpp"
#include "kit/Files/IncomingFileTransfer.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"

namespace zentrova::kit {

platform::Async<platform::Bytes> SyncCoordinator::downloadAttachment(std::string sessionId, std::string ref) {
    assertOnStrand();
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto)
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    const SessionCrypto taken = *sessionCrypto;
    auto url = co_await api.requestAttachmentDownload(sessionId, ref);
    auto sealed = co_await api.downloadAttachment(url);
    std::exception_ptr currentKeyFailure;
    try {
        co_return SecretBox::decrypt(sealed, taken.blobKey());
    } catch (...) {
        currentKeyFailure = std::current_exception();
    }
    if (const auto& previous = taken.previousBlobKey()) {
        try {
            co_return SecretBox::decrypt(sealed, *previous);
        } catch (...) {
            // The failure under the current key is the one the caller sees.
        }
    }
    std::rethrow_exception(currentKeyFailure);
}

platform::Async<platform::Bytes> SyncCoordinator::downloadIncomingFile(std::string sessionId,
                                                                       IncomingFile file) {
    assertOnStrand();
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto) {
        std::vector<std::string> ids{sessionId};
        co_await fetchSessionsByID(std::move(ids));
        sessionCrypto = crypto(sessionId);
    }
    if (!sessionCrypto)
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    const SessionCrypto taken = *sessionCrypto;
    co_return co_await IncomingFileTransfer::download(std::move(file), sessionId, taken, api);
}

} // namespace zentrova::kit
