// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/Mirror/MirrorMetadataWrite.hpp"

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Mirror/MirrorSessionWriteError.hpp"
#include "kit/Wire/PeltoAPIError.hpp"

#include <boost/asio/this_coro.hpp>

namespace zentrova::kit {

using platform::Async;
using platform::Json;

// Absent and unreadable metadata both give no document; the flag tells them apart, so a caller can
// avoid replacing data it merely cannot read.
MirrorOpenedMetadata openMirrorMetadata(const SessionCrypto& crypto,
                                        const std::optional<std::string>& sealed) {
    auto record = crypto.existingMetadataRecord(sealed);
    switch (record.kind) {
    case SessionCrypto::ExistingMetadataRecord::Kind::present:
        return {*record.object, false};
    case SessionCrypto::ExistingMetadataRecord::Kind::absent:
        return {std::nullopt, false};
    case SessionCrypto::ExistingMetadataRecord::Kind::undecryptable:
        break;
    }
    return {std::nullopt, true};
}

bool hasWrappedMirrorKey(const Session& session) {
    if (!session.dataEncryptionKey)
        return false;
    auto wrapped = SessionCrypto::decodeBase64(*session.dataEncryptionKey);
    // Looks only at the version byte, not at the length or at whether the key unwraps. The empty
    // check must come first, since front() on an empty buffer is undefined.
    return wrapped && !wrapped->empty() && wrapped->front() == AccountKeys::wrapVersion;
}

void requireReadableMirror(const Session& session, const SessionCrypto& crypto) {
    static constexpr std::size_t wrappedKeySize = 105;
    auto wrapped =
        session.dataEncryptionKey ? SessionCrypto::decodeBase64(*session.dataEncryptionKey) : std::nullopt;
    // The size test also guards front() against an empty buffer. Absent metadata is refused like
    // unreadable metadata, because neither yields a document.
    if (!wrapped || wrapped->size() != wrappedKeySize || wrapped->front() != AccountKeys::wrapVersion ||
        !openMirrorMetadata(crypto, session.metadata).document)
        throw MirrorSessionWriteError(MirrorSessionWriteError::Code::incompatibleKey);
}

// Coroutines that await one another share a cancellation state, so awaiting this helper checks the
// caller's task.
Async<void> throwIfMirrorTaskCancelled() {
    auto state = co_await boost::asio::this_coro::cancellation_state;
    if (state.cancelled() != boost::asio::cancellation_type::none)
        throw platform::CancellationError();
}

Async<bool> writeMirrorMetadata(std::string sessionId, std::shared_ptr<const SessionCrypto> crypto,
                                Json document, std::int64_t version, MirrorMetadataChange change,
                                MirrorSessionWriter::MetadataSender send, MirrorMetadataWriteRules rules) {
    for (int writes = 1;; ++writes) {
        // Runs again in each round on a freshly opened document, so a change must not carry over
        // results from an earlier round. If another writer has already made the same change, the
        // loop ends here without sending.
        if (!change(document))
            co_return false;
        std::string sealed = crypto->encryptMetadataDictionary(document);
        // The last point at which a cancellation stops the write before it is handed to send.
        if (rules.honoursCancellation)
            co_await throwIfMirrorTaskCancelled();
        RealtimeMetadataUpdate outcome = co_await send(version, std::move(sealed));
        switch (outcome.kind) {
        case RealtimeMetadataUpdate::Kind::success:
            co_return true;
        case RealtimeMetadataUpdate::Kind::error:
            throw PeltoAPIError(PeltoAPIError::Code::invalidResponse);
        case RealtimeMetadataUpdate::Kind::versionMismatch:
            break;
        }
        if (writes == MirrorSessionWriter::maxMetadataWrites) {
            if (rules.failAfterLastMismatch)
                throw PeltoAPIError(PeltoAPIError::Code::invalidResponse);
            co_return false;
        }
        // Another writer got there first: start again from what the relay holds now.
        auto opened = openMirrorMetadata(*crypto, outcome.encryptedMetadata);
        // Absent metadata ends the update just as unreadable metadata does: there is no document
        // to apply the change to.
        if (!opened.document) {
            if (!rules.guardKind.empty())
                MetadataWriteBackGuardLog::abortedOnce(rules.guardKind, sessionId);
            if (rules.failWhenUnreadable)
                throw PeltoAPIError(PeltoAPIError::Code::invalidResponse);
            co_return false;
        }
        // Document and version must move together. If version 7 was sent and the relay answers
        // with 8, the next send carries 8 and the change applied to the document of version 8; the
        // old document under version 8 would overwrite the other writer's change.
        document = std::move(*opened.document);
        version = outcome.version;
    }
}

} // namespace zentrova::kit
