#include "kit/Files/TerminalAttachmentTransfer.hpp"

#include "kit/Files/AttachmentChunk.hpp"
#include "kit/Files/AttachmentUpload.hpp"
#include "kit/Files/TerminalAttachmentRules.hpp"
#include "kit/Files/TerminalAttachmentTransferError.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

using platform::Async;
using Error = TerminalAttachmentTransferError;

Async<platform::Bytes> TerminalAttachmentTransfer::download(TerminalInjectAttachment attachment,
                                                            std::string sessionId, SessionCrypto crypto,
                                                            const TerminalAttachmentTransport& transport) {
    if (auto rejection = TerminalAttachmentRules::check(attachment.name, attachment.size))
        throw Error::rejected(*rejection);
    if (attachment.refs.empty() || attachment.refs.size() > TerminalAttachmentRules::maxChunks)
        throw Error(Error::Code::invalidRef);
    platform::Bytes plain;
    for (const auto& ref : attachment.refs) {
        if (!AttachmentChunk::belongsTo(ref, sessionId))
            throw Error(Error::Code::invalidRef);
        auto sealed = co_await AttachmentChunk::fetch(transport, sessionId, ref);
        auto opened = AttachmentChunk::open(sealed, crypto);
        plain.insert(plain.end(), opened.begin(), opened.end());
        if (static_cast<std::int64_t>(plain.size()) > TerminalAttachmentRules::maxBytes)
            throw Error::rejected({TerminalAttachmentRejection::Code::tooBig});
    }
    if (static_cast<std::int64_t>(plain.size()) != attachment.size)
        throw Error(Error::Code::sizeMismatch);
    co_return plain;
}

Async<TerminalInjectAttachment> TerminalAttachmentTransfer::upload(
    platform::Bytes data, std::string name, std::string mime, std::string sessionId, SessionCrypto crypto,
    const TerminalAttachmentTransport& transport, std::shared_ptr<AttachmentUploadCheckpoint> checkpoint,
    std::optional<AttachmentUploadPolicy> policy, AttachmentTiming timing) {
    const auto size = static_cast<std::int64_t>(data.size());
    if (auto rejection = TerminalAttachmentRules::check(name, size))
        throw Error::rejected(*rejection);
    auto refs = co_await AttachmentUpload::chunks(std::move(data), std::move(sessionId), std::move(crypto),
                                                  transport, std::move(checkpoint), policy, {}, timing);
    co_return TerminalInjectAttachment{std::move(name), std::move(mime), size, std::move(refs)};
}

} // namespace zentrova::kit
