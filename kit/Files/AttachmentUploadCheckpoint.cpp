/*
 * Holds the refs and the sealed context of one upload behind one mutex. The getters return copies,
 * so a caller's snapshot stays as it was while the upload goes on; two getters called in turn are
 * two separate snapshots.
 */
#include "kit/Files/AttachmentUploadCheckpoint.hpp"

#include "kit/Crypto/KeyLabels.hpp"
#include "kit/Crypto/SecretBox.hpp"

#include <algorithm>

namespace zentrova::kit {

// An absent callback becomes an empty function, so append can call it without a test.
AttachmentUploadCheckpoint::AttachmentUploadCheckpoint(std::vector<std::string> refs,
                                                       std::optional<platform::Bytes> uploadContext,
                                                       Changed changed)
    : value_(std::move(refs))
    , context_(std::move(uploadContext))
    , changed_(changed ? std::move(changed) : Changed([] {})) {}

std::vector<std::string> AttachmentUploadCheckpoint::refs() const {
    std::lock_guard guard(lock_);
    return value_;
}

std::optional<platform::Bytes> AttachmentUploadCheckpoint::uploadContext() const {
    std::lock_guard guard(lock_);
    return context_;
}

std::size_t AttachmentUploadCheckpoint::refCount() const {
    std::lock_guard guard(lock_);
    return value_.size();
}

platform::Bytes AttachmentUploadCheckpoint::marker(std::string_view sessionID) {
    // Joined as text first: GCC 12 at -O3 misreads a vector grown from a constant as written past its end.
    std::string text(KeyLabels::uploadCheckpointMarker);
    text.append(sessionID);
    return platform::Bytes(text.begin(), text.end());
}

bool AttachmentUploadCheckpoint::matches(const std::optional<platform::Bytes>& context,
                                         std::string_view sessionID, const SessionCrypto& crypto) {
    if (!context)
        return false;
    // A key that does not open the context is an ordinary answer here, so the box's error becomes
    // an empty result.
    auto opens = [&](const platform::Bytes& key) -> std::optional<platform::Bytes> {
        try {
            return SecretBox::decrypt(*context, key);
        } catch (const SecretBoxError&) {
            return std::nullopt;
        }
    };
    auto opened = opens(crypto.blobKey());
    if (!opened && crypto.previousBlobKey())
        opened = opens(*crypto.previousBlobKey());
    // Opening is not enough: the text must also name this session.
    return opened && *opened == marker(sessionID);
}

void AttachmentUploadCheckpoint::bind(std::string_view sessionID, const SessionCrypto& crypto) {
    std::lock_guard guard(lock_);
    if (matches(context_, sessionID, crypto))
        return;
    // Sealed before anything is changed, so a throw leaves both refs and context intact.
    auto sealed = SecretBox::encrypt(marker(sessionID), crypto.blobKey());
    value_.clear();
    context_ = std::move(sealed);
}

void AttachmentUploadCheckpoint::append(std::string ref) {
    {
        std::lock_guard guard(lock_);
        value_.push_back(std::move(ref));
    }
    // Called after the guard is gone: the mutex is not recursive, and a callback that reads refs()
    // would otherwise lock it twice.
    changed_();
}

} // namespace zentrova::kit
