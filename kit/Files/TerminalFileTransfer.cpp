/*
 * Moves one file content between memory and the relay as sealed chunks. Upload checks the size,
 * stores the chunks and returns a record with the name, size and refs. Download takes such a
 * record, then fetches, opens and joins the chunks in the order of its refs, so that order must be
 * kept.
 */
#include "kit/Files/TerminalFileTransfer.hpp"

#include "kit/Files/AttachmentChunk.hpp"
#include "kit/Files/AttachmentUpload.hpp"
#include "kit/Files/TerminalAttachmentRules.hpp"
#include "kit/Files/TerminalFileRules.hpp"
#include "kit/Files/TerminalFileTransferError.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

using platform::Async;
using Code = TerminalFileTransferError::Code;

// The transport is held by reference across suspensions, so the caller must keep it alive until
// the task ends.
Async<TerminalInjectAttachment> TerminalFileTransfer::upload(platform::Bytes data, std::string name,
                                                             std::string sessionId, SessionCrypto crypto,
                                                             const TerminalAttachmentTransport& transport,
                                                             AttachmentTiming timing) {
    // Taken before data is moved away, because the returned record needs it.
    const auto size = static_cast<std::int64_t>(data.size());
    if (size > TerminalFileRules::maxBytes)
        throw TerminalFileTransferError(Code::tooBig);
    std::vector<std::string> refs;
    if (!data.empty()) {
        refs = co_await AttachmentUpload::chunks(std::move(data), sessionId, crypto, transport,
                                                 std::make_shared<AttachmentUploadCheckpoint>(), std::nullopt,
                                                 {}, timing);
    } else {
        // Download refuses a record without refs, so an empty content is stored as one sealed
        // empty chunk while its size stays 0.
        auto sealed = AttachmentChunk::seal({}, crypto);
        // Each attempt asks for a new slot and sends the same sealed bytes. The captured
        // references stay valid because the retry is awaited inside this block.
        std::function<Async<AttachmentUploadResponse>()> once = [&]() -> Async<AttachmentUploadResponse> {
            auto slot = co_await transport.requestAttachmentUpload(
                sessionId, std::string(AttachmentChunk::fileName), static_cast<std::int64_t>(sealed.size()));
            co_await transport.uploadAttachment(sealed, slot);
            co_return slot;
        };
        auto slot = co_await AttachmentUpload::retry<AttachmentUploadResponse>(
            AttachmentUploadPolicy(3, std::chrono::seconds(90), std::chrono::seconds(1)), std::move(once),
            timing);
        refs.push_back(std::move(slot.ref));
    }
    co_return TerminalInjectAttachment{TerminalAttachmentRules::safeName(name), "application/octet-stream",
                                       size, std::move(refs)};
}

Async<platform::Bytes> TerminalFileTransfer::download(TerminalInjectAttachment attachment,
                                                      std::string sessionId, SessionCrypto crypto,
                                                      const TerminalAttachmentTransport& transport) {
    // A negative size gets the same code as one over the limit, before any request is made.
    if (attachment.size > TerminalFileRules::maxBytes || attachment.size < 0)
        throw TerminalFileTransferError(Code::tooBig);
    if (attachment.refs.empty() || attachment.refs.size() > TerminalFileRules::maxChunks)
        throw TerminalFileTransferError(Code::invalidRef);
    platform::Bytes plain;
    for (const auto& ref : attachment.refs) {
        co_await platform::throwIfCancelled();
        // Tested before the fetch, so a ref of another session is never requested.
        if (!AttachmentChunk::belongsTo(ref, sessionId))
            throw TerminalFileTransferError(Code::invalidRef);
        auto sealed = co_await AttachmentChunk::fetch(transport, sessionId, ref);
        auto opened = AttachmentChunk::open(sealed, crypto);
        plain.insert(plain.end(), opened.begin(), opened.end());
        // The number of refs alone does not bound the content: four chunks of 8388608 bytes make
        // 33554432, above the limit of 26214400. The running total is therefore tested after each
        // chunk.
        if (static_cast<std::int64_t>(plain.size()) > TerminalFileRules::maxBytes)
            throw TerminalFileTransferError(Code::tooBig);
    }
    if (static_cast<std::int64_t>(plain.size()) != attachment.size)
        throw TerminalFileTransferError(Code::sizeMismatch);
    co_return plain;
}

} // namespace zentrova::kit
